import QtQuick
import QtQuick.Controls

// Stands in for a route whose page is not part of this build yet.
Page {
    id: page

    Label {
        objectName: "placeholderTitle"
        anchors.centerIn: parent
        text: page.title
        font.pixelSize: 20
        Accessible.name: text
    }
}
