import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// Shown when an error escaped the initialisation steps: the error and two ways on.
Rectangle {
    id: screen

    required property var vm

    color: vm.colors.background
    Behavior on color { ColorAnimation { duration: 200 } }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(460, screen.width - 48)
        spacing: 16

        Rectangle {
            implicitWidth: 72; implicitHeight: 72; radius: 36
            color: Qt.rgba(screen.vm.colors.error.r, screen.vm.colors.error.g, screen.vm.colors.error.b, 0.14)
            Layout.alignment: Qt.AlignHCenter
            BootIcon {
                anchors.centerIn: parent
                glyph: "boot-error-outline"
                size: 40
                color: screen.vm.colors.error
            }
        }
        Label {
            text: screen.vm.texts["fatal.title"]
            color: screen.vm.colors.text
            font.pixelSize: 22
            font.weight: Font.DemiBold
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "fatalMessage"
            text: screen.vm.errorMessage
            color: screen.vm.colors.muted
            font.pixelSize: 14
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Layout.topMargin: 8
            AppBtn {
                objectName: "fatalLaunchAsIsButton"
                vm: screen.vm
                tone: screen.vm.colors.warning
                glyph: "boot-launch"
                text: screen.vm.texts["launchAsIs"]
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: screen.vm.forceFinish()
            }
            AppBtn {
                objectName: "fatalRetryButton"
                vm: screen.vm
                tone: screen.vm.colors.accent
                glyph: "boot-refresh"
                text: screen.vm.texts["fatal.retry"]
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: screen.vm.retry()
            }
        }
    }
}
