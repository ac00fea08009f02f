import QtQuick
import QtQuick.Controls
import Velmorin

// The version chip: the application's version text in a small rounded box, always left to
// right; nothing while the application information is missing or its version is blank. Screen
// readers read it as "Version" (not a button).
Label {
    id: chip

    // The version as the application presents it ("1.2.3" in production, "1.2.3 dev" else).
    property string version: viewModel.version

    AppVersionViewModel { id: viewModel }

    visible: version.trim() !== ""
    text: version
    textFormat: Text.PlainText
    LayoutMirroring.enabled: false
    horizontalAlignment: Text.AlignLeft
    leftPadding: 4
    rightPadding: 4
    topPadding: 1
    bottomPadding: 1
    font.pixelSize: 12
    color: Theme.colors.onSecondaryContainer
    background: Rectangle {
        radius: 4
        color: Theme.colors.secondaryContainer
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: I18n.t.about.version
    Accessible.description: version
}
