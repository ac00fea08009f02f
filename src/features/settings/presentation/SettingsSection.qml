import QtQuick
import QtQuick.Controls
import Velmorin

// A section header of the settings page: the section's title in the small title style.
Label {
    property string title

    text: title
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignLeft
    width: parent ? parent.width : implicitWidth
    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 4
    font.pixelSize: 14
    font.weight: Font.Medium
    color: Theme.colors.primary
    Accessible.role: Accessible.Heading
    Accessible.name: title
}
