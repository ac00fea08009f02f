import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The pinned app bar of a page of the shell: the drawer button (only while the shell has a
// drawer), the title and the page's actions.
//
//   header: NestedAppBar { title: I18n.t.settings.pageTitle; forceElevated: list.contentY > 0
//                          ToolButton { ... } }
ToolBar {
    id: bar

    property string title
    // Set by pages whose body is scrolled.
    property bool forceElevated: false
    // The accessible name of the drawer button.
    property string drawerButtonText: qsTranslate("QQuickDrawer", "Open navigation menu")
    default property alias actions: actionRow.data
    // An optional view right after the title (the home page's version chip).
    property Component titleTrailing: null
    readonly property bool hasDrawerButton: ShellScaffold.hasDrawer

    implicitHeight: 56
    Material.elevation: forceElevated ? 2 : 0
    Material.background: forceElevated ? Theme.colors.surfaceContainer : Theme.pageBackground
    Material.foreground: Theme.colors.onSurface
    // The title's side keeps 16 px from the rail (the right side in right-to-left layouts).
    leftPadding: LayoutMirroring.enabled ? 4 : (hasDrawerButton ? 4 : 16)
    rightPadding: LayoutMirroring.enabled ? (hasDrawerButton ? 4 : 16) : 4

    Accessible.role: Accessible.ToolBar
    Accessible.name: title

    RowLayout {
        anchors.fill: parent
        spacing: 4

        ToolButton {
            objectName: "drawerButton"
            visible: bar.hasDrawerButton
            icon.source: "qrc:/Velmorin/assets/icons/menu.svg"
            icon.color: Theme.colors.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: bar.drawerButtonText
            Accessible.name: bar.drawerButtonText
            onClicked: ShellScaffold.openDrawer()
        }
        // The title gives way (elided) before the actions do in narrow windows. With a view after
        // it, it takes its own width, rounded up: the layout gives whole pixels, and a width a
        // fraction short of the text's elides it.
        Label {
            objectName: "appBarTitle"
            Layout.fillWidth: true
            Layout.maximumWidth: bar.titleTrailing === null ? -1 : Math.ceil(implicitWidth) + 1
            text: bar.title
            elide: Label.ElideRight
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: Theme.colors.onSurface
            leftPadding: bar.hasDrawerButton && !LayoutMirroring.enabled ? 4 : 0
            rightPadding: bar.hasDrawerButton && LayoutMirroring.enabled ? 4 : 0
        }
        Loader {
            active: bar.titleTrailing !== null
            visible: active
            sourceComponent: bar.titleTrailing
            Layout.alignment: Qt.AlignVCenter
        }
        Item {
            visible: bar.titleTrailing !== null
            Layout.fillWidth: true
        }
        RowLayout {
            id: actionRow
            objectName: "appBarActions"
            spacing: 0
        }
    }
}
