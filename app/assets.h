#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <stdexcept>

namespace ulvek {

// An asset that is missing or cannot be read; the message names the file.
class AssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder holding the fonts, their licence texts and the icon: "assets" beside the program, then
// one folder up (the build tree's programs sit in subfolders), then the build tree's own copy. Found
// once; empty when none of them holds the assets.
QString assetFolder();
// Points every later look-up at another folder (tools, tests); an empty path searches again.
void setAssetFolder(const QString& folder);

// The full path of an asset named by its path under the asset folder, such as "icon/ulvek.png".
// Throws AssetError when there is no asset folder.
QString assetPath(const QString& name);
// The asset's text as UTF-8, read once and then kept. Throws AssetError when it cannot be read.
QString assetText(const QString& name);
// The asset's image. Throws AssetError when it cannot be read.
QImage assetImage(const QString& name);
// The application image "icon/ulvek.png" as the windows' icon; a null icon, with a warning, when it
// cannot be read.
QIcon applicationIcon();

} // namespace ulvek
