import QtQuick
import QtQuick.Controls
import Velmorin
import VelmorinPreview

// Demo of a page bound to a view model; see demo_counter_view_model.h.
Item {
    id: page

    DemoCounterViewModel {
        id: viewModel
        objectName: "demoCounterViewModel"
    }

    Column {
        anchors.centerIn: parent
        spacing: 8

        Label {
            objectName: "countLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: viewModel.count
        }
        Button {
            objectName: "incrementButton"
            text: "+1"
            onClicked: viewModel.increment()
        }
    }
}
