import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The support page, above the shell: the help-desk chat of the current identity. A new chat
// replaces the old one when the page resets it or the identity changes.
Page {
    id: page
    objectName: "supportChatPage"

    SupportChatPageViewModel {
        id: viewModel
        objectName: "supportPageViewModel"
        context: overlay.context
    }

    background: Rectangle { color: Theme.colors.surface }

    Repeater {
        id: chats
        model: viewModel.chatShown ? [viewModel.chatIdentity] : []

        ChatwootChat {
            objectName: "supportChat"
            // The message input takes the keyboard when the page opens (the home page's
            // buttons stay below and must not).
            focus: true
            Component.onCompleted: forceActiveFocus()
            width: page.width
            height: page.height
            user: viewModel.user
            onChatError: (type, cause) => viewModel.handleChatError(type, cause)
            onNewestServerIdChanged: viewModel.noteShown(newestServerId)

            header: ToolBar {
                implicitHeight: 56
                Material.elevation: 0
                Material.background: Theme.colors.surface
                Material.foreground: Theme.colors.onSurface
                leftPadding: 4
                rightPadding: 4
                Accessible.role: Accessible.ToolBar
                Accessible.name: I18n.t.support.title

                RowLayout {
                    anchors.fill: parent
                    spacing: 4
                    ToolButton {
                        objectName: "closeButton"
                        icon.source: "qrc:/Velmorin/assets/icons/close.svg"
                        icon.color: Theme.colors.onSurfaceVariant
                        display: AbstractButton.IconOnly
                        text: qsTranslate("QPlatformTheme", "Close")
                        Accessible.name: text
                        onClicked: viewModel.close()
                    }
                    Label {
                        Layout.fillWidth: true
                        text: I18n.t.support.title
                        elide: Label.ElideRight
                        textFormat: Text.PlainText
                        font.pixelSize: 22
                    }
                }
            }
        }
    }

    // The toasts (a closed conversation's) stay above the message input.
    AppOverlay {
        id: overlay
        toastBottomMargin: chats.count > 0 && chats.itemAt(0) ? (chats.itemAt(0) as ChatwootChat).inputAreaHeight : 0
    }
}
