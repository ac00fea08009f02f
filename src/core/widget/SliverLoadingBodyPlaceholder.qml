import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Fills the rest of a page with a centred progress indicator.
Item {
    id: root

    property string accessibleName: ""

    Layout.fillWidth: true
    Layout.fillHeight: true
    implicitHeight: indicator.implicitHeight + 32

    BusyIndicator {
        id: indicator
        anchors.centerIn: parent
        running: root.visible
        Accessible.name: root.accessibleName
    }
}
