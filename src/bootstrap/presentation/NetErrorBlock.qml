import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

QuestionBlock {
    id: block
    objectName: "netErrorBlock"
    glyph: "boot-cloud-off"
    title: vm.texts["screen.netError"]
    message: vm.errorMessage

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        AppBtn {
            objectName: "netErrorSkipButton"
            vm: block.vm
            neutral: true
            glyph: "boot-arrow-forward"
            text: block.vm.texts["skip"]
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: block.vm.skipAndLaunch()
        }
        AppBtn {
            objectName: "netErrorRetryButton"
            vm: block.vm
            tone: block.vm.colors.error
            glyph: "boot-refresh"
            text: block.vm.texts["retry"]
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: block.vm.retryConnectivity()
        }
    }
    Label {
        text: block.vm.texts["netErrorBlock.notHelping"]
        color: block.vm.colors.muted
        font.pixelSize: 12
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.topMargin: 4
    }
    AppBtn {
        objectName: "clearRestartButton"
        vm: block.vm
        tone: block.vm.colors.warning
        glyph: "boot-sweep"
        text: block.vm.texts["netErrorBlock.clearRestart"]
        Layout.fillWidth: true
        onClicked: confirmation.open()
    }
    ClearDataDialog {
        id: confirmation
        vm: block.vm
        onConfirmed: block.vm.clearAllData()
    }
}
