import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The slider dialog: a slider from `from` to `to` in `divisions` steps with its position's label
// (`positionLabel`, bound by the user to `position`). OK hands on the position (`submitted`), Reset asks for the default; Cancel,
// Escape or a press outside close it with nothing.
Dialog {
    id: dialog
    objectName: "settingsSliderDialog"

    property real initialValue: from
    property real from: 0
    property real to: 1
    property int divisions: 1
    readonly property alias position: slider.value
    property string positionLabel: String(position)
    signal submitted(real value)
    signal resetRequested()

    modal: true
    focus: true
    Overlay.modal: Scrim {}
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)

    // A popup lives on the window's overlay, outside the mirrored page: its parts mirror here.
    header: Label {
        LayoutMirroring.enabled: I18n.rightToLeft
        text: dialog.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        font.pixelSize: 20
        padding: 20
        bottomPadding: 8
    }

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 4
        Label {
            objectName: "settingsSliderLabel"
            text: dialog.positionLabel
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
        }
        Slider {
            id: slider
            objectName: "settingsSlider"
            from: dialog.from
            to: dialog.to
            stepSize: (dialog.to - dialog.from) / dialog.divisions
            snapMode: Slider.SnapAlways
            focusPolicy: Qt.StrongFocus
            Accessible.name: dialog.title
            Accessible.description: dialog.positionLabel
            Layout.fillWidth: true
        }
    }

    footer: SettingsDialogButtons {
        onOkClicked: {
            const value = slider.value
            dialog.close()
            dialog.submitted(value)
        }
        onCancelClicked: dialog.close()
        onResetClicked: {
            dialog.close()
            dialog.resetRequested()
        }
    }

    onAboutToShow: slider.value = initialValue
    onOpened: slider.forceActiveFocus()
}
