import QtQuick
import Velmorin
import VelmorinPreview

// The window of the route preview debug switch (VELMORIN_PREVIEW=<location>).
ThemedWindow {
    id: window

    required property string location

    width: 1280
    height: 800
    visible: true
    title: "Preview " + location

    RouterView {
        id: routerView
        anchors.fill: parent
        Component.onCompleted: go(window.location)
    }

    AppOverlay { shell: true }
}
