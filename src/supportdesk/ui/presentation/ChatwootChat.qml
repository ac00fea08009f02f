import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The help-desk chat: messages newest at the bottom, date headers, groups of one author, text,
// image and file bubbles, and the input line with attach and send. The page's user sets the top
// bar as `header`. Logic lives in ChatwootChatViewModel; this file only lays out.
Page {
    id: page
    objectName: "chatwootChat"

    // The help desk (empty: the configured one) and the identity ({} while signed out).
    property string baseUrl
    property string inboxIdentifier
    property var user: ({})
    // The texts of the chat (support.chat of the current translations by default).
    property var texts: I18n.t.support.chat
    // The theme, from the application's colour scheme.
    property color backgroundColor: Theme.colors.surface
    property color ownBubbleColor: Theme.colors.primary
    property color ownTextColor: Theme.colors.onPrimary
    property color otherBubbleColor: Theme.colors.secondaryContainer
    property color otherTextColor: Theme.colors.onSecondaryContainer
    property color inputColor: Theme.colors.surfaceContainerHighest
    property color inputTextColor: Theme.colors.onSurface

    // How far the input line reaches up from the bottom: what lies over the chat (toasts) keeps
    // above it.
    readonly property real inputAreaHeight: inputArea.height + 20
    // The largest help-desk id among the messages shown (0 for none).
    readonly property alias newestServerId: viewModel.newestServerId

    // Every failure of the help-desk client (`type` in its text form).
    signal chatError(string type, string cause)

    background: Rectangle { color: page.backgroundColor }

    ChatwootChatViewModel {
        id: viewModel
        objectName: "chatViewModel"
        baseUrl: page.baseUrl
        inboxIdentifier: page.inboxIdentifier
        user: page.user
        resolvedNotice: page.texts.resolved
        onChatError: (type, cause) => page.chatError(type, cause)
        onAttachmentTooLarge: snackBar.show(page.texts.attachmentTooLarge)
        atNewest: list.atYEnd
        // Now and once the new row has its final height.
        onShowNewest: {
            list.positionViewAtBeginning()
            Qt.callLater(list.positionViewAtBeginning)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "emptyChatText"
                anchors.centerIn: parent
                width: parent.width
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.texts.emptyChat
                color: Theme.colors.onSurfaceVariant
            }

            ListView {
                id: list
                objectName: "messageList"
                anchors.fill: parent
                clip: true
                // The newest message (the model's first) sits at the bottom, next to the input.
                verticalLayoutDirection: ListView.BottomToTop
                model: viewModel.messages
                spacing: 2
                activeFocusOnTab: true
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: page.title
                ScrollBar.vertical: ScrollBar {}
                // Enter on the current message retries a failed one or opens a file.
                Keys.onReturnPressed: if (currentItem) (currentItem as ChatMessageDelegate).activated()

                delegate: ChatMessageDelegate {
                    width: ListView.view.width
                    maxBubbleWidth: Math.round(ListView.view.width * 0.72)
                    chat: page
                    onActivated: viewModel.tapMessage(messageId)
                }
            }
        }

        Rectangle {
            id: inputArea
            objectName: "inputArea"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            Layout.topMargin: 8
            implicitHeight: inputRow.implicitHeight + 8
            radius: 24
            color: page.inputColor

            RowLayout {
                id: inputRow
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                spacing: 0

                ToolButton {
                    objectName: "attachButton"
                    enabled: viewModel.clientReady
                    icon.source: "qrc:/Velmorin/assets/icons/chat/attach.svg"
                    icon.color: page.inputTextColor
                    display: AbstractButton.IconOnly
                    text: page.texts.attachFile
                    Accessible.name: text
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: text
                    onClicked: viewModel.attachFile(page.texts.attachFile)
                }

                ScrollView {
                    // The input has the keyboard whenever the chat gets it (as it does when its
                    // page opens): the scroll view is a focus scope of its own.
                    focus: true
                    Layout.fillWidth: true
                    Layout.maximumHeight: 140
                    implicitHeight: Math.min(input.implicitHeight, 140)

                    TextArea {
                        id: input
                        objectName: "messageInput"
                        placeholderText: page.texts.inputPlaceholder
                        placeholderTextColor: Theme.colors.onSurfaceVariant
                        // Empty, the caret and the placeholder start at the reading direction's
                        // start (a mirrored left); typed text aligns by its own direction.
                        horizontalAlignment: length === 0 ? TextEdit.AlignLeft : undefined
                        Accessible.name: page.texts.inputPlaceholder
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        color: page.inputTextColor
                        background: null
                        selectByMouse: true
                        focus: true
                        // Enter sends; Shift+Enter starts a new line.
                        function enterPressed(event) {
                            if (event.modifiers & Qt.ShiftModifier)
                                event.accepted = false
                            else
                                sendButton.send()
                        }
                        Keys.onReturnPressed: event => enterPressed(event)
                        Keys.onEnterPressed: event => enterPressed(event)
                    }
                }

                ToolButton {
                    id: sendButton
                    objectName: "sendButton"
                    visible: input.text.trim().length > 0
                    enabled: viewModel.clientReady
                    icon.source: "qrc:/Velmorin/assets/icons/chat/send.svg"
                    icon.color: Theme.colors.primary
                    display: AbstractButton.IconOnly
                    text: page.texts.send
                    Accessible.name: text
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: text
                    function send() {
                        if (!enabled || input.text.trim().length === 0)
                            return
                        viewModel.sendText(input.text)
                        input.clear()
                    }
                    onClicked: send()
                }
            }
        }
    }

    // A short message along the bottom of the page.
    Rectangle {
        id: snackBar
        objectName: "snackBar"
        property alias text: snackText.text
        function show(message) {
            text = message
            visible = true
            hideTimer.restart()
        }
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 72
        width: Math.min(parent.width - 32, snackText.implicitWidth + 32)
        height: snackText.implicitHeight + 24
        radius: 4
        color: Theme.colors.inverseSurface
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text

        Label {
            id: snackText
            anchors.centerIn: parent
            width: parent.width - 32
            wrapMode: Text.Wrap
            color: Theme.colors.onInverseSurface
        }
        Timer {
            id: hideTimer
            interval: 4000
            onTriggered: snackBar.visible = false
        }
    }
}
