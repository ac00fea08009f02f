import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// One row of the chat: an optional date header above one bubble (text, image or file), the
// agent's picture beside the last bubble of a group and the name above the first.
FocusScope {
    id: row

    required property int index
    required property string kind
    required property string messageId
    required property string text
    required property bool emojiOnly
    required property bool own
    required property string authorName
    required property string authorImage
    required property string status
    required property string time
    required property string dateHeader
    required property bool showName
    required property bool showAvatar
    required property string imageSource
    required property string fileName
    required property string fileSize
    required property bool canOpen
    // The preview of a text's link ({} when it has none): plain texts and an http(s) picture.
    required property var preview

    property int maxBubbleWidth: 300
    // The chat page (texts and theme).
    property var chat
    readonly property string failedText: chat ? chat.texts.notSent : I18n.t.support.chat.notSent

    signal activated()

    implicitHeight: column.implicitHeight + (showAvatar || own ? 6 : 0)
    activeFocusOnTab: false
    Accessible.role: Accessible.ListItem
    Accessible.name: (own ? "" : authorName + ": ")
                     + (kind === "text" ? text + (preview.title ? ", " + preview.title : "") : fileName)
                     + ", " + time + (own && status === "error" ? ", " + failedText : "")
    Keys.onReturnPressed: row.activated()
    Keys.onSpacePressed: row.activated()

    Column {
        id: column
        width: parent.width
        spacing: 4

        Label {
            visible: row.dateHeader.length > 0
            width: parent.width
            topPadding: 12
            bottomPadding: 8
            horizontalAlignment: Text.AlignHCenter
            text: row.dateHeader
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
        }

        Row {
            spacing: 8
            layoutDirection: row.own ? Qt.RightToLeft : Qt.LeftToRight
            width: parent.width

            // The agent's picture (or initial) at the end of a group; a gap keeps groups aligned.
            Item {
                visible: !row.own
                width: 32
                height: 32
                anchors.bottom: bubble.bottom

                Rectangle {
                    anchors.fill: parent
                    visible: row.showAvatar
                    radius: 16
                    color: Theme.colors.tertiaryContainer
                    Label {
                        anchors.centerIn: parent
                        visible: avatar.status !== Image.Ready
                        text: row.authorName.length > 0 ? row.authorName.charAt(0).toUpperCase() : "?"
                        color: Theme.colors.onTertiaryContainer
                    }
                    Image {
                        id: avatar
                        anchors.fill: parent
                        source: row.showAvatar ? row.authorImage : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        visible: status === Image.Ready
                    }
                }
            }

            Rectangle {
                id: bubble
                readonly property bool plainEmoji: row.kind === "text" && row.emojiOnly
                readonly property color textColor: row.own ? row.chat.ownTextColor : row.chat.otherTextColor
                width: Math.min(row.maxBubbleWidth, content.implicitWidth + 24)
                height: content.implicitHeight + 16
                radius: 14
                color: plainEmoji ? "transparent"
                                  : (row.own ? row.chat.ownBubbleColor : row.chat.otherBubbleColor)
                border.width: row.status === "error" ? 2 : 0
                border.color: Theme.colors.error

                TapHandler {
                    onTapped: row.activated()
                }
                HoverHandler {
                    cursorShape: row.status === "error" || row.canOpen ? Qt.PointingHandCursor
                                                                       : Qt.ArrowCursor
                }

                Column {
                    id: content
                    x: 12
                    y: 8
                    width: bubble.width - 24
                    spacing: 4

                    Label {
                        visible: row.showName && row.authorName.length > 0
                        text: row.authorName
                        font.bold: true
                        font.pixelSize: 13
                        color: bubble.textColor
                        textFormat: Text.PlainText
                    }

                    // Message text is plain text, never markup. Emoji come from the desktop's
                    // colour emoji font through the toolkit's font fallback.
                    Text {
                        objectName: "messageText"
                        visible: row.kind === "text"
                        width: Math.min(implicitWidth, row.maxBubbleWidth - 24)
                        text: row.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: bubble.plainEmoji ? 40 : 16
                        lineHeight: bubble.plainEmoji ? 1.0 : 1.5
                        color: bubble.plainEmoji ? Theme.colors.onSurface : bubble.textColor
                    }

                    Item {
                        objectName: "linkPreview"
                        visible: row.kind === "text" && !!row.preview.link
                        width: row.maxBubbleWidth - 24
                        height: visible ? previewColumn.implicitHeight : 0

                        Rectangle {
                            width: 3
                            height: parent.height
                            radius: 1.5
                            color: bubble.textColor
                            opacity: 0.6
                        }
                        Column {
                            id: previewColumn
                            x: 11
                            width: parent.width - 11
                            spacing: 2

                            Label {
                                visible: text.length > 0
                                width: parent.width
                                text: row.preview.title || ""
                                textFormat: Text.PlainText
                                font.bold: true
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: bubble.textColor
                            }
                            Label {
                                visible: text.length > 0
                                width: parent.width
                                text: row.preview.description || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                                color: bubble.textColor
                            }
                            Image {
                                visible: status === Image.Ready
                                width: parent.width
                                height: visible ? 140 : 0
                                source: row.kind === "text" && row.preview.image ? row.preview.image : ""
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                sourceSize.width: 520
                                clip: true
                            }
                        }
                    }

                    // A picture: 200 x 140, cropped to cover, with its label along the bottom.
                    Rectangle {
                        visible: row.kind === "image"
                        width: 200
                        height: visible ? 140 : 0
                        radius: 8
                        clip: true
                        color: Theme.colors.surfaceVariant

                        Image {
                            id: picture
                            anchors.fill: parent
                            source: row.kind === "image" ? row.imageSource : ""
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            sourceSize.width: 400
                            sourceSize.height: 280
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            running: picture.status === Image.Loading
                            visible: running
                        }
                        IconImage {
                            anchors.centerIn: parent
                            visible: picture.status === Image.Error || String(picture.source) === ""
                            source: "qrc:/Velmorin/assets/icons/chat/broken_image.svg"
                            sourceSize.width: 40
                            sourceSize.height: 40
                            color: Theme.colors.onSurfaceVariant
                        }
                        Rectangle {
                            anchors.fill: parent
                            visible: row.status === "sending"
                            color: "#80000000"
                            BusyIndicator {
                                anchors.centerIn: parent
                                running: parent.visible
                            }
                        }
                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 28
                            color: "#99000000"
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 8
                                anchors.rightMargin: 8
                                spacing: 4
                                IconImage {
                                    source: "qrc:/Velmorin/assets/icons/chat/attach.svg"
                                    sourceSize.width: 16
                                    sourceSize.height: 16
                                    color: "white"
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: row.chat.texts.attachment
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: "white"
                                }
                            }
                        }
                    }

                    // A file: its icon, then its name (shortened in the middle only when the
                    // bubble cannot grow wider) over its size. The row is as wide as it needs.
                    RowLayout {
                        objectName: "fileRow"
                        visible: row.kind === "file"
                        width: Math.min(implicitWidth, row.maxBubbleWidth - 24)
                        spacing: 8
                        IconImage {
                            source: "qrc:/Velmorin/assets/icons/chat/file.svg"
                            sourceSize.width: 32
                            sourceSize.height: 32
                            color: bubble.textColor
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Label {
                                objectName: "fileName"
                                text: row.fileName
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                                color: bubble.textColor
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "fileSize"
                                text: row.fileSize
                                font.pixelSize: 12
                                color: bubble.textColor
                                opacity: 0.8
                                Layout.fillWidth: true
                            }
                        }
                    }

                    Label {
                        anchors.right: parent.right
                        text: row.time + (row.own ? "  " + ({ "sending": "…", "delivered": "✓",
                                                           "seen": "✓✓", "error": "!" })[row.status] : "")
                        font.pixelSize: 11
                        color: bubble.plainEmoji ? Theme.colors.onSurfaceVariant : bubble.textColor
                        opacity: 0.75
                    }
                }
            }
        }

        // A message that could not be sent says so and offers the retry beside it; by keyboard the
        // button takes the focus, and Enter on the message in the list sends it again too.
        Row {
            objectName: "failedRow"
            visible: row.own && row.status === "error"
            anchors.right: parent.right
            spacing: 4

            Label {
                objectName: "failedText"
                anchors.verticalCenter: parent.verticalCenter
                text: row.failedText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.error
            }
            Button {
                objectName: "retryButton"
                flat: true
                focusPolicy: Qt.StrongFocus
                topInset: 0
                bottomInset: 0
                implicitHeight: 32
                text: I18n.t.account.retry
                font.pixelSize: 12
                Material.foreground: Theme.colors.error
                Accessible.name: text
                Accessible.description: row.failedText
                onClicked: row.activated()
            }
        }
    }
}
