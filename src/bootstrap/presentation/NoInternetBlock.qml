import QtQuick
import QtQuick.Layouts

QuestionBlock {
    id: block
    objectName: "noInternetBlock"
    glyph: "boot-wifi-off"
    title: vm.texts["screen.noInternet"]
    message: vm.texts["noInternetBlock.message"]

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        AppBtn {
            objectName: "noInternetSkipButton"
            vm: block.vm
            neutral: true
            glyph: "boot-arrow-forward"
            text: block.vm.texts["skip"]
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: block.vm.skipAndLaunch()
        }
        AppBtn {
            objectName: "noInternetRetryButton"
            vm: block.vm
            tone: block.vm.colors.error
            glyph: "boot-refresh"
            text: block.vm.texts["retry"]
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: block.vm.retryConnectivity()
        }
    }
}
