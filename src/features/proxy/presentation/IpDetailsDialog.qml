import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// What the exit-IP lookup found. It shows the holder's value at the moment it was made and does
// not follow later changes; given an error it asks for one refresh by itself. Openers create it
// and call open(); it destroys itself once closed.
Dialog {
    id: dialog

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    padding: 24
    topPadding: 8
    Material.elevation: 6
    title: I18n.t.proxies.ipDetailsTitle

    IpDetailsViewModel { id: viewModel }

    background: Rectangle {
        radius: 28
        color: Theme.colors.surfaceContainerHigh
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }

    header: Label {
        objectName: "ipDetailsTitle"
        text: dialog.title
        textFormat: Text.PlainText
        padding: 24
        bottomPadding: 0
        font.pixelSize: 22
        color: Theme.colors.onSurface
    }

    contentItem: StackLayout {
        currentIndex: viewModel.status === "data" ? 2 : viewModel.status === "error" ? 1 : 0
        implicitHeight: children[currentIndex].implicitHeight

        ColumnLayout {
            objectName: "ipDetailsLoading"
            spacing: 12
            BusyIndicator {
                running: viewModel.status === "loading"
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: I18n.t.general.loading
                color: Theme.colors.onSurface
                Layout.alignment: Qt.AlignHCenter
            }
        }

        ColumnLayout {
            objectName: "ipDetailsError"
            spacing: 8
            AppIcon {
                glyph: "error"
                size: 40
                color: Theme.colors.error
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "ipDetailsErrorText"
                text: I18n.t.failure.connection.unexpected
                color: Theme.colors.onSurface
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Label {
                objectName: "ipDetailsCheckIp"
                visible: viewModel.unknownIp
                text: I18n.t.proxies.checkIp
                color: Theme.colors.onSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Button {
                objectName: "ipDetailsReset"
                text: I18n.t.general.reset
                flat: true
                Material.foreground: Theme.colors.primary
                Accessible.name: text
                Layout.alignment: Qt.AlignHCenter
                onClicked: viewModel.reset()
            }
        }

        ScrollView {
            objectName: "ipDetailsRows"
            clip: true
            implicitHeight: Math.min(rows.implicitHeight, 360)
            contentWidth: availableWidth

            Column {
                id: rows
                objectName: "ipDetailsRowList"
                width: parent.width
                Repeater {
                    model: viewModel.rows
                    delegate: RowLayout {
                        objectName: "ipDetailsRow_" + index
                        required property var modelData
                        required property int index
                        width: rows.width
                        spacing: 8
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.label + ": " + modelData.value

                        Item {
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 28
                            Layout.alignment: Qt.AlignTop
                            AppIcon {
                                anchors.centerIn: parent
                                visible: !modelData.countryCode
                                glyph: modelData.glyph || ""
                                size: 20
                                color: Theme.colors.onSurfaceVariant
                            }
                            IPCountryFlag {
                                anchors.centerIn: parent
                                visible: !!modelData.countryCode
                                countryCode: modelData.countryCode || ""
                                size: 20
                            }
                        }
                        Label {
                            text: modelData.label
                            font.pixelSize: 14
                            color: Theme.colors.onSurface
                            elide: Text.ElideRight
                            Layout.preferredWidth: 100
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                        }
                        Label {
                            objectName: "ipDetailsValue_" + index
                            text: modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Light
                            color: Theme.colors.onSurface
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                        }
                    }
                }
            }
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        Button {
            id: closeButton
            objectName: "ipDetailsClose"
            text: qsTranslate("QPlatformTheme", "Close")
            flat: true
            Material.foreground: Theme.colors.primary
            Accessible.name: text
            Layout.bottomMargin: 12
            Layout.rightMargin: 16
            onClicked: dialog.close()
        }
    }

    onOpened: closeButton.forceActiveFocus()
    onClosed: destroy()
}
