import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The first-run intro: the logo, the language and region tiles, and Start. On opening it tries
// once to choose region and language by itself (the tiles then follow).
Page {
    id: page
    objectName: "introPage"

    IntroViewModel {
        id: viewModel
        objectName: "introViewModel"
    }

    background: Rectangle { color: Theme.pageBackground }
    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        // Always scrollable, even when everything fits.
        contentHeight: Math.max(content.implicitHeight, height + 1)
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: scroller.width
            spacing: 0

            AppLogo {
                objectName: "introLogo"
                accessibleName: Qt.application.name
                Layout.preferredWidth: 224
                Layout.preferredHeight: 224
                Layout.margins: 24
                Layout.alignment: Qt.AlignHCenter
            }

            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Layout.maximumWidth: 368
                Layout.alignment: Qt.AlignHCenter

                LocalePrefTile { Layout.fillWidth: true }
                Item { implicitHeight: 4 }
                RegionPrefTile { Layout.fillWidth: true }
                Item { implicitHeight: 8 }

                FilledButton {
                    id: startButton
                    objectName: "introStartButton"
                    readonly property string label: I18n.t.intro.start
                    // While starting, the progress indicator takes the text's place.
                    text: viewModel.starting ? "" : label
                    enabled: !viewModel.starting
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: label
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 24
                    Layout.bottomMargin: 24
                    BusyIndicator {
                        objectName: "introStartProgress"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        padding: 0
                        visible: viewModel.starting
                        running: visible
                        Accessible.ignored: true
                    }
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: viewModel.start()
                }
            }
        }
    }
}
