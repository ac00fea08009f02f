import QtQuick
import QtQuick.Controls
import Velmorin

// The language dialog: one row per interface language, in picker order, each in its own script;
// the current language is marked. Choosing another row closes the dialog with it; choosing the
// marked row does nothing; dismissing closes it with nothing.
Dialog {
    id: dialog
    objectName: "localePickerDialog"

    property string currentLocale: I18n.locale
    signal localeChosen(string code)

    modal: true
    focus: true
    Overlay.modal: Scrim {}
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
    padding: 0
    topPadding: 8
    bottomPadding: 8
    // Drawn by the dialog itself: the style's own dialog colour left the page behind showing
    // through the rows.
    background: Rectangle { radius: 28; color: Theme.colors.surfaceContainerHigh }

    header: Label {
        text: I18n.t.settings.general.locale
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        font.bold: true
        font.pixelSize: 18
        padding: 20
        bottomPadding: 8
        LayoutMirroring.enabled: I18n.rightToLeft
    }

    // The marked row takes the keyboard focus; Tab and the arrow keys move between rows.
    // At the first opening the rows are made after this.
    onOpened: if (!focusRow(Math.max(0, list.currentIndex))) Qt.callLater(focusRow, Math.max(0, list.currentIndex))

    function focusRow(index) {
        const at = Math.min(Math.max(0, index), list.count - 1)
        list.positionViewAtIndex(at, ListView.Contain)
        const row = list.itemAtIndex(at)
        if (row) row.forceActiveFocus(Qt.TabFocusReason)
        return row !== null
    }

    contentItem: ListView {
        id: list
        objectName: "localeList"
        clip: true
        implicitHeight: contentHeight
        model: I18n.locales
        currentIndex: {
            for (let i = 0; i < I18n.locales.length; ++i) {
                if (I18n.locales[i].code === dialog.currentLocale) return i
            }
            return -1
        }
        boundsBehavior: Flickable.StopAtBounds
        // A popup lives on the window's overlay, outside the mirrored content: mirror it here.
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        ScrollIndicator.vertical: ScrollIndicator {}

        delegate: localeRow
    }

    // Outside `contentItem`, so that the row's id does not stop the content from being deferred.
    Component {
        id: localeRow
        RadioDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "locale_" + row.modelData.code
            width: ListView.view.width
            text: row.modelData.name
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            Keys.onReturnPressed: row.clicked()
            Keys.onEnterPressed: row.clicked()
            Keys.onUpPressed: dialog.focusRow(row.index - 1)
            Keys.onDownPressed: dialog.focusRow(row.index + 1)
            checkable: false  // the mark follows the current language, not the click
            checked: row.modelData.code === dialog.currentLocale
            contentItem: Label {
                leftPadding: row.mirrored ? row.indicator.width + row.spacing : 0
                rightPadding: row.mirrored ? 0 : row.indicator.width + row.spacing
                text: row.text
                textFormat: Text.PlainText
                // Every row starts at the same side, whatever the script of its name.
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            onClicked: {
                const code = row.modelData.code
                if (code === dialog.currentLocale)
                    return
                // Close first: a change of writing direction rebuilds the rows, this one too.
                const picker = dialog
                picker.close()
                picker.localeChosen(code)
            }
        }
    }
}
