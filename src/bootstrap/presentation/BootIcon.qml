import QtQuick
import QtQuick.Controls.impl

// One of the boot screens' monochrome icons ("boot-shield" ...), tinted with `color`.
IconImage {
    property string glyph
    property int size: 24

    source: glyph ? "qrc:/Velmorin/assets/icons/" + glyph + ".svg" : ""
    sourceSize.width: size
    sourceSize.height: size
    Accessible.ignored: true
}
