import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The share of finished rows: the percentage above a thin bar whose fill blends from the accent
// colour at 0 to the success colour at 1. Moves to a new value over 350 ms; starts from 0.
ColumnLayout {
    id: line

    required property var vm
    property real fraction: 0
    property real shown: 0

    spacing: 6
    Behavior on shown {
        NumberAnimation { duration: 350; easing.type: Easing.OutCubic }
    }
    Component.onCompleted: shown = Qt.binding(() => line.fraction)

    Accessible.role: Accessible.ProgressBar
    Accessible.name: percent.text

    Label {
        id: percent
        objectName: "progressPercent"
        text: line.vm.percentOf(line.shown)
        color: line.vm.colors.muted
        font.pixelSize: 11
        Layout.alignment: Qt.AlignRight
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 4
        radius: 2
        color: line.vm.colors.border
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, line.shown))
            height: parent.height
            radius: 2
            color: Qt.tint(line.vm.colors.accent,
                           Qt.rgba(line.vm.colors.success.r, line.vm.colors.success.g,
                                   line.vm.colors.success.b, line.shown))
        }
    }
}
