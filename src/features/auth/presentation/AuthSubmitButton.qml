import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// The main button of an account page: full width; while `loading` it is disabled and shows a
// small white progress ring instead of its text. Enter activates it.
FilledButton {
    id: button

    property string label
    property bool loading: false

    enabled: !loading
    text: loading ? "" : label
    Accessible.name: label
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSelectPressed: clicked()

    BusyIndicator {
        objectName: button.objectName + "Progress"
        anchors.centerIn: parent
        width: 20; height: 20
        padding: 0
        running: button.loading
        visible: running
        Material.accent: "white"
    }
}
