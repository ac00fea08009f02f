import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The new-version dialog (opened through NewVersionDialog::show): the offer with the release
// notes, the download with its progress, and the install. Closing it answers the request.
Dialog {
    id: dialog

    required property var request
    property var context: null
    readonly property var texts: I18n.t.appUpdate

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: viewModel.closable ? Popup.CloseOnEscape : Popup.NoAutoClose
    width: Math.min(parent ? parent.width - 48 : 516, 516)
    padding: 24
    topPadding: 16
    Material.elevation: 6
    title: request.title

    background: Rectangle {
        radius: 28
        color: Theme.colors.surfaceContainerHigh
    }

    Overlay.modal: Scrim {}

    NewVersionDialogViewModel {
        id: viewModel
        request: dialog.request
        context: dialog.context
    }

    header: Label {
        objectName: "dialogTitle"
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: 24
        bottomPadding: 0
        font.pixelSize: 22
        color: Theme.colors.onSurface
    }

    // One of three forms, cross-fading over 300 ms when it changes.
    readonly property string form: viewModel.busy ? "installing" : viewModel.downloading ? "downloading" : "offer"

    contentItem: Item {
        implicitWidth: 468
        implicitHeight: Math.max(installingForm.implicitHeight * installingForm.opacity,
                                 downloadingForm.implicitHeight * downloadingForm.opacity,
                                 offerForm.implicitHeight * offerForm.opacity)

        RowLayout {
            id: installingForm
            objectName: "installingForm"
            width: parent.width
            spacing: 16
            opacity: dialog.form === "installing" ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 300 } }
            BusyIndicator { running: installingForm.visible; Layout.preferredWidth: 32; Layout.preferredHeight: 32 }
            Label {
                text: dialog.texts.installing
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            id: downloadingForm
            objectName: "downloadingForm"
            width: parent.width
            spacing: 12
            opacity: dialog.form === "downloading" ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 300 } }
            Label {
                text: dialog.texts.downloading
                color: Theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 12
                Layout.fillWidth: true
                ProgressBar {
                    objectName: "downloadProgress"
                    Accessible.name: dialog.texts.downloading
                    indeterminate: viewModel.progress < 0
                    value: Math.max(0, viewModel.progress)
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "downloadPercent"
                    visible: viewModel.percentText !== ""
                    text: viewModel.percentText
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }

        ColumnLayout {
            id: offerForm
            objectName: "offerForm"
            width: parent.width
            spacing: 8
            opacity: dialog.form === "offer" ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 300 } }
            Label {
                objectName: "updateMessage"
                text: viewModel.message
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
                Layout.fillWidth: true
                Layout.bottomMargin: 8
            }
            Label {
                text: dialog.texts.currentVersionLbl + ": " + viewModel.currentVersion
                color: Theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
            Label {
                objectName: "newVersionLine"
                text: dialog.texts.newVersionLbl + ": " + viewModel.newVersionName
                font.bold: true
                color: Theme.colors.onSurface
                Layout.fillWidth: true
            }
            Label {
                visible: viewModel.releaseNotesShown
                text: dialog.texts.releaseNotesLbl
                font.bold: true
                color: Theme.colors.onSurface
                Layout.topMargin: 8
            }
            ListView {
                objectName: "releaseNotes"
                visible: viewModel.releaseNotesShown
                Accessible.name: dialog.texts.releaseNotesLbl
                clip: true
                spacing: 4
                boundsBehavior: Flickable.StopAtBounds
                model: viewModel.releaseNoteLines
                Layout.fillWidth: true
                Layout.preferredHeight: 150
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                delegate: RowLayout {
                    required property var modelData
                    width: ListView.view.width - 16
                    spacing: 6
                    Label {
                        visible: modelData.marker !== ""
                        text: modelData.marker
                        font.pixelSize: 16
                        color: Theme.colors.onSurface
                        Layout.alignment: Qt.AlignTop
                    }
                    Label {
                        text: modelData.text
                        wrapMode: Text.Wrap
                        color: Theme.colors.onSurfaceVariant
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        visible: !viewModel.busy
        Item { Layout.fillWidth: true }
        Button {
            objectName: "cancelButton"
            visible: viewModel.downloading
            text: dialog.texts.cancelBtnTxt
            flat: true
            Material.foreground: Theme.colors.primary
            Layout.bottomMargin: 12
            onClicked: viewModel.cancelDownload()
        }
        Button {
            objectName: "laterButton"
            visible: !viewModel.forceUpdate
            text: dialog.texts.laterBtnTxt
            flat: true
            Material.foreground: Theme.colors.primary
            Layout.bottomMargin: 12
            Layout.rightMargin: viewModel.downloading ? 16 : 0
            onClicked: dialog.close()
        }
        FilledButton {
            id: primaryButton
            objectName: "updateButton"
            visible: !viewModel.downloading
            text: viewModel.primaryText
            Layout.bottomMargin: 12
            Layout.rightMargin: 16
            onClicked: viewModel.startUpdate()
        }
    }

    onOpened: primaryButton.visible ? primaryButton.forceActiveFocus() : dialog.forceActiveFocus()
    onClosed: {
        request.dismiss()
        destroy()
    }
}
