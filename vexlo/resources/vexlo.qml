import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Layouts 1.12
import QtQuick.Controls 2.12
import com.volq 1.0
import com.volq.tqaui 1.0

ApplicationWindow {
    id: window
    objectName: "window"
    title: qsTr("Copy Project")
    visible: true
    minimumWidth: Math.max(640, footerRect.implicitWidth, mainLayout.implicitWidth + 16)
    minimumHeight: footerRect.implicitHeight + mainLayout.implicitHeight + 16
    maximumHeight: minimumHeight
    width: minimumWidth
    height: minimumHeight

    // The width of the message dialogs, and of their text: a label bound to its dialog's
    // width or availableWidth sees the popup pass through its implicit width while it lays
    // the text out, which Qt reports at start-up as a binding loop of implicitHeight.
    readonly property real messageWidth: width - 16

    property Backend backend: Backend {
        objectName: "backend"
        onCopyDone: doneDlg.open()
    }

    Component.onCompleted: {
        if (!backend.valid)
            Qt.callLater(Qt.quit)
    }

    ColumnLayout {
        id: mainLayout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8

        Label {
            text: qsTr("Before the project can be opened it must be copied to a folder you can write to. Please select a destination folder below.")
        }
        Label {
            objectName: "note64"
            textFormat: Text.RichText
            visible: !backend.dotnet && backend.isWindows
            text: qsTr("<b>Note:</b> You need to generate a 64-bit project.<br/>When generating Visual Studio projects you need to set the platform to x64,<br/>otherwise CMake may default to Win32 and fail to generate the project.")
        }
        CheckBox {
            objectName: "copyWrapperBox"
            visible: backend.dotnet && backend.wrapperAvailable
            text: qsTr("Copy .NET wrapper so it can also be modified.")
            checked: backend.copyWrapper
            onToggled: backend.copyWrapper = checked
        }
        CheckBox {
            objectName: "openSolutionBox"
            visible: backend.dotnet
            text: qsTr("Open the solution after copying.")
            checked: backend.openSolution
            onToggled: backend.openSolution = checked
        }
        CheckBox {
            objectName: "runCMakeBox"
            visible: !backend.dotnet
            text: qsTr("Run CMake-GUI after copying to generate buildable projects.")
            checked: backend.runCMake
            onToggled: backend.runCMake = checked
        }
        Label {
            text: qsTr("Destination Folder:")
        }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: destField
                objectName: "destinationField"
                Layout.fillWidth: true
                readOnly: true
                text: backend.destination
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: backend.destination
            }
            Button {
                objectName: "browseButton"
                text: "..."
                implicitWidth: 40
                implicitHeight: 40
                // At the destination, or the folder it would be made in, as it is now.
                onClicked: {
                    destDirDlg.folder = backend.dialogFolderUrl
                    destDirDlg.open()
                }
            }
        }
        // Why "Copy" is not offered.
        Label {
            objectName: "refusalText"
            Layout.fillWidth: true
            Layout.maximumWidth: 620
            wrapMode: Text.WordWrap
            visible: text !== ""
            color: "darkred"
            text: backend.destinationRefusal
        }
    }

    footer: Rectangle {
        id: footerRect
        color: "lightgrey"
        implicitWidth: buttonRow.implicitWidth + 16
        implicitHeight: buttonRow.implicitHeight + 16
        RowLayout {
            id: buttonRow
            anchors.fill: parent
            anchors.margins: 8
            Button {
                objectName: "closeButton"
                text: qsTr("Close")
                enabled: !backend.copying
                onClicked: window.close()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "copyButton"
                text: qsTr("Copy")
                // Only for a destination the copy may empty and fill.
                enabled: !backend.copying && backend.destinationAllowed
                onClicked: {
                    if (backend.destinationExists)
                        overwriteDlg.open()
                    else
                        backend.start()
                }
            }
        }
    }

    WidgetFileDialog {
        id: destDirDlg
        objectName: "destDirDlg"
        title: qsTr("Destination Folder")
        selectFolder: true
        selectMultiple: false
        folder: backend.dialogFolderUrl
        onAccepted: backend.destinationUrl = fileUrl.toString()
    }

    Dialog {
        id: copyDlg
        objectName: "copyDlg"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent.width - 16
        title: qsTr("Copy Progress")
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: backend.copying
        ColumnLayout {
            anchors.fill: parent
            RowLayout {
                Label {
                    objectName: "copyFileLabel"
                    text: backend.copyFile === "" ? qsTr("Starting...") : qsTr("File:")
                }
                Label {
                    Layout.fillWidth: true
                    elide: Text.ElideMiddle
                    text: backend.copyFile
                }
            }
            ProgressBar {
                Layout.fillWidth: true
                from: 0
                to: 1
                value: backend.copyProgress
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "abortButton"
                text: backend.copying ? qsTr("Abort") : qsTr("Close")
                onClicked: backend.abort()
            }
        }
    }

    Dialog {
        id: overwriteDlg
        objectName: "overwriteDlg"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: window.messageWidth
        title: "Warning"
        modal: true
        standardButtons: Dialog.Yes | Dialog.No
        Label {
            objectName: "overwriteText"
            width: window.messageWidth - overwriteDlg.leftPadding - overwriteDlg.rightPadding
            wrapMode: Text.WordWrap
            text: qsTr("The folder %1 already exists. If you continue it will be removed, are you sure you want to continue.").arg(backend.destination)
        }
        onAccepted: backend.start()
    }

    Dialog {
        id: doneDlg
        objectName: "doneDlg"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: window.messageWidth
        title: backend.status === Backend.STATUS_COPY_FAILED ? "Copy Failed" : "Copy Done"
        modal: true
        standardButtons: Dialog.Ok
        Label {
            objectName: "doneText"
            width: window.messageWidth - doneDlg.leftPadding - doneDlg.rightPadding
            wrapMode: Text.WordWrap
            // The advice for Visual Studio's generators, which only Windows has.
            readonly property string sixtyFourBit: backend.isWindows ? qsTr("\nDon't forget, you need to generate a 64-bit project.") : ""
            text: {
                switch (backend.status) {
                case Backend.STATUS_COPY_FAILED:
                    return qsTr("The copy in %1 is incomplete.\n%2").arg(backend.destination).arg(backend.copyFailure)
                case Backend.STATUS_CMAKE_RUNNING:
                    return qsTr("Done copying files, you can finish generating the project in cmake-gui.\nYou can also manually generate the project with cmake in %1.").arg(backend.destination) + sixtyFourBit
                case Backend.STATUS_CMAKE_RUN_FAILED:
                    return qsTr("Done copying files, but could not find cmake-gui.\nYou can manually run cmake in %1.").arg(backend.destination) + sixtyFourBit
                case Backend.STATUS_SOLUTION_OPENED:
                    return qsTr("Done copying files, opening the solution.\nYou can also manually open the solution in %1.").arg(backend.destination)
                case Backend.STATUS_SOLUTION_OPEN_FAILED:
                    if (!backend.isWindows)
                        return qsTr("Done copying files, but the solution was not opened: the desktop has no application for .sln files.\nYou can open %1/dotnet.sln in an editor of .NET projects, or build it there with \"dotnet build\".").arg(backend.destination)
                    return qsTr("Done copying files, but failed to open the solution.\nVisual Studio or MonoDevelop may not be installed or configured.\nYou can manually open the solution in %1.").arg(backend.destination)
                default:
                    return qsTr("Done copying files, you can now open the project in %1.").arg(backend.destination)
                }
            }
        }
        onAccepted: window.close()
    }
}
