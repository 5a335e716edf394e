/*
 * Picks the palette colour and the matching role name for a due state; the two switches must stay
 * in step, or role-coloured text and dueColor would disagree.
 */
#include "widgets/style/due_colors.h"

#include "widgets/style/palette_of.h"

namespace ulvek {

QColor dueColor(const Palette& palette, DueState state)
{
    switch (state) {
    case DueState::overdue:
        return palette.bad;
    case DueState::dueSoon:
        return palette.warn;
    case DueState::ok:
        return palette.good;
    case DueState::unknown:
        break;
    }
    // Also reached by a value outside the enumerators, so a colour is returned in every case.
    return palette.textFaint;
}

QColor dueColor(const QWidget* context, DueState state)
{
    return dueColor(paletteOf(context), state);
}

const char* dueRole(DueState state)
{
    switch (state) {
    case DueState::overdue:
        return "bad";
    case DueState::dueSoon:
        return "warn";
    case DueState::ok:
        return "good";
    case DueState::unknown:
        break;
    }
    return "faint";
}

} // namespace ulvek
