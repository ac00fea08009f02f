import QtQuick
import QtQuick.Layouts

QuestionBlock {
    id: block
    objectName: "proxyDetectedBlock"
    glyph: "boot-shield"
    title: vm.texts["screen.proxyDetected"]
    message: vm.texts["proxyBlock.message"]

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        AppBtn {
            objectName: "proxyKeepButton"
            vm: block.vm
            neutral: true
            glyph: "boot-check"
            text: block.vm.texts["proxyBlock.keep"]
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: block.vm.onProxyKeep()
        }
        AppBtn {
            objectName: "proxyDisableButton"
            vm: block.vm
            tone: block.vm.colors.error
            glyph: "boot-power"
            text: block.vm.texts["proxyBlock.disable"]
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: block.vm.onProxyDisable()
        }
    }
}
