/*
 * Keeps one list of glyph names and code points and expands it twice, into compile-time constants
 * and into a table that can be walked at run time. A screen passes a constant with a colour and
 * size to iconPixmap for a fixed picture or to iconOf for an icon that redraws itself; one that
 * paints by hand sets iconFont on its painter and draws the constant as a character. The IconSet
 * argument selects the font and leaves the code point alone, so one constant serves both sets. If
 * the font or the glyph is not there, iconPixmap and iconOf give a blank picture.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <span>

namespace ulvek {

// Every glyph the screens use, by the names the font gives them, listed once so the constants and
// the table that checks them against the font cannot drift apart. Where the filled set carries an
// outlined shape under a separate name, that one is listed; the outlined set draws the same code
// points in outline.
#define ULVEK_GLYPHS(X)                                                                                                \
    /* shell and navigation */                                                                                         \
    X(arrowBack, 0xe5c4)                                                                                               \
    X(arrowForward, 0xe5c8)                                                                                            \
    X(chevronLeft, 0xe5cb)                                                                                             \
    X(chevronRight, 0xe5cc)                                                                                            \
    X(expandMore, 0xe5cf)                                                                                              \
    X(expandLess, 0xe5ce)                                                                                              \
    X(arrowUpward, 0xe5d8)                                                                                             \
    X(arrowDownward, 0xe5db)                                                                                           \
    X(verticalAlignTop, 0xe25a)                                                                                        \
    X(verticalAlignBottom, 0xe258)                                                                                     \
    X(close, 0xe5cd)                                                                                                   \
    X(moreVert, 0xe5d4)                                                                                                \
    X(moreHoriz, 0xe5d3)                                                                                               \
    X(palette, 0xe40a)                                                                                                 \
    X(check, 0xe5ca)                                                                                                   \
    X(checkCircle, 0xe86c)                                                                                             \
    X(checkCircleOutline, 0xe92d)                                                                                      \
    X(info, 0xe88e)                                                                                                    \
    X(infoOutline, 0xe88f)                                                                                             \
    X(helpOutline, 0xe8fd)                                                                                             \
    X(visibility, 0xe8f4)                                                                                              \
    X(visibilityOff, 0xe8f5)                                                                                           \
    X(search, 0xe8b6)                                                                                                  \
    X(add, 0xe145)                                                                                                     \
    X(playlistAdd, 0xe03b)                                                                                             \
    X(edit, 0xe3c9)                                                                                                    \
    X(deleteFilled, 0xe872) /* "delete" is a keyword */                                                                \
    X(deleteOutline, 0xe92e)                                                                                           \
    X(undo, 0xe166)                                                                                                    \
    X(save, 0xe161)                                                                                                    \
    X(share, 0xe80d)                                                                                                   \
    X(openInNew, 0xe89e)                                                                                               \
    X(swapHoriz, 0xe8d4)                                                                                               \
    X(refresh, 0xe5d5)                                                                                                 \
    X(update, 0xe923)                                                                                                  \
    X(systemUpdate, 0xe62a)                                                                                            \
    X(cleaningServices, 0xf0ff) /* a sweeping broom */                                                                 \
    X(history, 0xe889)                                                                                                 \
    /* about dialog */                                                                                                 \
    X(mail, 0xe158)                                                                                                    \
    X(mailOutline, 0xe0e1)                                                                                             \
    X(language, 0xe894)  /* the globe */                                                                               \
    X(localCafe, 0xe541) /* the coffee cup */                                                                          \
    /* status and reminders */                                                                                         \
    X(notifications, 0xe7f4)                                                                                           \
    X(notificationsActive, 0xe7f7)                                                                                     \
    X(notificationsNone, 0xe7f5)                                                                                       \
    X(warning, 0xe002)                                                                                                 \
    X(reportProblem, 0xe8b2)                                                                                           \
    X(error, 0xe000)                                                                                                   \
    X(errorOutline, 0xe001)                                                                                            \
    X(event, 0xe878)                                                                                                   \
    X(schedule, 0xe8b5)                                                                                                \
    X(checklist, 0xe6b1)                                                                                               \
    X(shield, 0xe9e0)                                                                                                  \
    X(verified, 0xef76)                                                                                                \
    /* cars and their records */                                                                                       \
    X(directionsCar, 0xe531)                                                                                           \
    X(speed, 0xe9e4)                                                                                                   \
    X(localGasStation, 0xe546)                                                                                         \
    X(build, 0xe869) /* the wrench */                                                                                  \
    X(oilBarrel, 0xec15)                                                                                               \
    X(carRepair, 0xea56)                                                                                               \
    X(attachMoney, 0xe227)                                                                                             \
    /* documents */                                                                                                    \
    X(description, 0xe873)                                                                                             \
    X(attachFile, 0xe226)                                                                                              \
    X(receipt, 0xe8b0)                                                                                                 \
    X(receiptLong, 0xef6e)                                                                                             \
    X(tableChart, 0xe265)                                                                                              \
    X(badge, 0xea67)                                                                                                   \
    X(menuBook, 0xea19)                                                                                                \
    X(insertDriveFile, 0xe24d)                                                                                         \
    X(pictureAsPdf, 0xe415)                                                                                            \
    X(image, 0xe3f4)                                                                                                   \
    X(photoCamera, 0xe412)                                                                                             \
    X(folderOpen, 0xe2c8)                                                                                              \
    /* sync and backup */                                                                                              \
    X(sync, 0xe627)                                                                                                    \
    X(syncProblem, 0xe629)                                                                                             \
    X(cloud, 0xe2bd)                                                                                                   \
    X(cloudQueue, 0xe2c2) /* the cloud outline */                                                                      \
    X(cloudUpload, 0xe2c3)                                                                                             \
    X(cloudDownload, 0xe2c0)                                                                                           \
    X(cloudDone, 0xe2bf)                                                                                               \
    X(cloudOff, 0xe2c1)                                                                                                \
    X(login, 0xea77)                                                                                                   \
    X(logout, 0xe9ba)                                                                                                  \
    X(backup, 0xe864)                                                                                                  \
    X(restore, 0xe8b3)                                                                                                 \
    X(fileDownload, 0xe2c4)                                                                                            \
    X(fileUpload, 0xe2c6)

namespace glyph {
// Turns one list entry into one constant: X(close, 0xe5cd) becomes inline constexpr char16_t close
// = 0xe5cd. The inline lets every source file that includes this header share a single definition.
// The name must be a valid identifier, which is why the keyword needed another spelling, and must
// be unique in the list, since a repeated name is a redefinition and does not compile. Two names
// may carry the same code point without any complaint from the compiler.
#define ULVEK_GLYPH_CONSTANT(name, codepoint) inline constexpr char16_t name = codepoint;
// A new glyph needs only its own X(...) line in the list to reach both this expansion and the
// table. Entries carry no separator, because the macro passed in supplies it: a semicolon here, a
// comma in the table. Each list line but the last must end in a backslash, and notes in the list
// must be block comments, since a // comment would swallow every entry joined after it. The nested
// namespace keeps short names such as close, error or update from clashing with functions of the
// same name, so refer to them as glyph::close.
ULVEK_GLYPHS(ULVEK_GLYPH_CONSTANT)
#undef ULVEK_GLYPH_CONSTANT
} // namespace glyph

// Every glyph above with its name.
struct NamedGlyph {
    // The constant's identifier as text, made by the # operator, so the entry for glyph::arrowBack
    // holds "arrowBack". In the table it points to a string literal: it is not null, lives as long
    // as the program and must not be freed. It follows the spelling in the list, so deleteFilled
    // appears under that name and not as "delete". The table fills this struct by position, so the
    // name has to stay the first member and the code point the second.
    const char* name;
    // One UTF-16 unit, matching the single QChar that drawGlyph builds from it, so a code point
    // above 0xffff cannot be listed; the braces in the table reject such a constant as a narrowing
    // conversion. The listed values run from 0xe000 to 0xf0ff, inside Unicode's private use area,
    // where a code has no meaning outside a particular font. The character must therefore be drawn
    // with the icon font: in another font it would be missing or show an unrelated shape.
    char16_t codepoint;
};
// The entries come in list order, from arrowBack to fileUpload, and each call returns a view of
// the same constant array, so the span may be kept, costs nothing to copy and owns nothing.
// Building it loads no font, so it says which glyphs are listed and not which ones can be drawn;
// to learn that, test each code point with QFontMetricsF::inFont on iconFont, once for each
// IconSet. There is no index by name, so finding one means walking the span and comparing the
// text, not the pointers.
std::span<const NamedGlyph> namedGlyphs();

// The two icon fonts the program ships: "Material Icons" and "Material Icons Outlined".
enum class IconSet { Filled, Outlined };

// The icon font's family, loaded with the shipped fonts on first use; empty when it could not be.
QString iconFontFamily(IconSet set = IconSet::Filled);
// The icon font at a size in device-independent pixels, for screens that paint glyphs themselves.
QFont iconFont(int pixelSize, IconSet set = IconSet::Filled);

// The glyph drawn in one colour, square, at the given size in device-independent pixels.
QPixmap iconPixmap(char16_t glyph, const QColor& color, int pixelSize, qreal devicePixelRatio = 1.0,
                   IconSet set = IconSet::Filled);
// The same as an icon that draws itself sharp at any size and device pixel ratio; disabled, it is
// drawn at 38 % opacity.
QIcon iconOf(char16_t glyph, const QColor& color, int pixelSize, IconSet set = IconSet::Filled);

} // namespace ulvek
