import QtQuick

// The dim layer behind a modal dialog, the drawer or a sheet: black at 40 % in every theme (the
// style's own dim colour is a light grey in the dark theme). Use as `Overlay.modal: Scrim {}`.
Rectangle {
    color: Qt.rgba(0, 0, 0, 0.4)
    Behavior on opacity { NumberAnimation { duration: 150 } }
}
