import QtQuick
import QtQuick.Layouts

QuestionBlock {
    id: block
    objectName: "stepErrorBlock"
    glyph: "boot-warning"
    title: vm.stepErrorTitle
    message: vm.stepErrorText

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        AppBtn {
            objectName: "stepSkipButton"
            vm: block.vm
            neutral: true
            glyph: "boot-skip-next"
            text: block.vm.texts["skip"]
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: block.vm.skipFailedStep()
        }
        AppBtn {
            objectName: "stepRetryButton"
            vm: block.vm
            tone: block.vm.colors.error
            glyph: "boot-refresh"
            text: block.vm.texts["retry"]
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: block.vm.retryFailedStep()
        }
    }
    AppBtn {
        objectName: "stepLaunchAsIsButton"
        vm: block.vm
        tone: block.vm.colors.warning
        glyph: "boot-launch"
        text: block.vm.texts["launchAsIs"]
        Layout.fillWidth: true
        onClicked: block.vm.forceFinish()
    }
}
