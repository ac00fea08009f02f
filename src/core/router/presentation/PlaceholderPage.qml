import QtQuick
import QtQuick.Controls
import Velmorin

// Stands in for a route whose page is not part of this build yet.
Page {
    id: page

    background: Rectangle { color: Theme.pageBackground }
    header: NestedAppBar { title: page.title }

    Label {
        objectName: "placeholderTitle"
        anchors.centerIn: parent
        text: page.title
        font.pixelSize: 20
        Accessible.name: text
    }
}
