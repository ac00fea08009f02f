import QtQuick
import QtQuick.Controls

// The router's page for a location it cannot show.
Page {
    id: page
    property string error

    Label {
        objectName: "routeError"
        anchors.centerIn: parent
        width: parent.width - 32
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: page.error
        Accessible.name: text
    }
}
