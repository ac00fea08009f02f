import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The diagnostics card: header with status dot, title and counter; the question blocks; the
// listed rows; the progress line; and, while connecting, "Skip (start without network)".
Rectangle {
    id: panel

    required property var vm

    implicitHeight: column.implicitHeight
    radius: 16
    color: vm.colors.surface
    border.color: vm.colors.border
    Behavior on color { ColorAnimation { duration: 200 } }

    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.margins: -2
        radius: parent.radius + 2
        color: panel.vm.colors.shadow
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 44
            radius: panel.radius
            color: panel.vm.colors.header
            Rectangle {  // square lower corners of the header band
                anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 10
                Rectangle {
                    objectName: "statusDot"
                    implicitWidth: 8; implicitHeight: 8; radius: 4
                    color: panel.vm.alert ? panel.vm.colors.error : panel.vm.colors.accent
                }
                Label {
                    text: panel.vm.texts["screen.diagnostics"]
                    color: panel.vm.colors.muted
                    font.pixelSize: 11
                    font.bold: true
                    font.letterSpacing: 1.2
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "rowCounter"
                    text: panel.vm.counterText
                    color: panel.vm.colors.muted
                    font.pixelSize: 11
                    Accessible.name: text
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12

            // The question blocks exist only while they are asked.
            Loader {
                active: panel.vm.phase === "proxyCheck"
                visible: active
                Layout.fillWidth: true
                sourceComponent: ProxyDetectedBlock { vm: panel.vm }
            }
            Loader {
                active: panel.vm.phase === "noInternet"
                visible: active
                Layout.fillWidth: true
                sourceComponent: NoInternetBlock { vm: panel.vm }
            }
            Loader {
                active: panel.vm.phase === "netError"
                visible: active
                Layout.fillWidth: true
                sourceComponent: NetErrorBlock { vm: panel.vm }
            }
            Loader {
                active: panel.vm.stepErrorPending
                visible: active
                Layout.fillWidth: true
                sourceComponent: StepErrorBlock { vm: panel.vm }
            }

            ColumnLayout {
                objectName: "rowList"
                spacing: 2
                Layout.fillWidth: true
                Repeater {
                    model: panel.vm.rows
                    delegate: StepTile {
                        required property var modelData
                        vm: panel.vm
                        row: modelData
                        Layout.fillWidth: true
                    }
                }
            }

            ProgressLine {
                vm: panel.vm
                fraction: panel.vm.progress
                Layout.fillWidth: true
            }

            AppBtn {
                objectName: "skipOfflineButton"
                visible: panel.vm.phase === "connecting"
                vm: panel.vm
                neutral: true
                glyph: "boot-wifi-off"
                text: panel.vm.texts["screen.skipOffline"]
                Layout.fillWidth: true
                onClicked: panel.vm.goOffline()
            }
        }
    }
}
