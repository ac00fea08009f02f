import QtQuick
import QtQuick.Controls
import Velmorin

// The title-bar button that opens the support chat. The help desk's unread counter is not part
// of this build yet, so the badge never shows.
ToolButton {
    id: button
    objectName: "supportChatButton"

    SupportChatViewModel { id: viewModel }

    icon.source: "qrc:/Velmorin/assets/icons/support.svg"
    icon.color: Theme.colors.onSurfaceVariant
    display: AbstractButton.IconOnly
    text: I18n.t.support.title
    Accessible.name: text
    ToolTip.visible: hovered || visualFocus
    ToolTip.text: text
    ToolTip.delay: 500
    onClicked: viewModel.open()
}
