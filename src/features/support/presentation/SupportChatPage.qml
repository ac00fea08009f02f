import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The support chat page, above the shell. The help-desk chat is not part of this build yet:
// the page says so and names the support address.
Page {
    id: page
    objectName: "supportChatPage"

    SupportChatViewModel { id: viewModel }

    background: Rectangle { color: Theme.pageBackground }

    header: ToolBar {
        implicitHeight: 56
        Material.elevation: 0
        Material.background: Theme.pageBackground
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
                focus: true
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

    SliverErrorBodyPlaceholder {
        objectName: "supportUnavailable"
        anchors.fill: parent
        icon: "support"
        message: I18n.t.support.unavailable
    }
}
