#pragma once

#include "files_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A byte count as "1.0 B", "1023.0 B", "5.3 MB" and so on; "-" for 0 bytes
    and for 1024^4 bytes or more. */
juce::String formatFileSize (juce::int64 bytes);

/** Paints the rows and cells of the file table from the files model, gives the
    cells' tooltips and opens the context menu of a row. */
class FilesListModel : public juce::TableListBoxModel
{
public:
    enum ColumnId
    {
        filenameColumn = 1,
        typeColumn,
        sizeColumn,
        lengthColumn,
        depthColumn,
        rateColumn
    };

    FilesListModel() = default;
    ~FilesListModel() override = default;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    juce::String getCellTooltip (int rowNumber, int columnId) override;

    /** The text a cell shows; empty for an unknown column. */
    juce::String getCellText (int rowNumber, int columnId) const;

    /** The colour of a row's background before its opacity is applied. */
    juce::Colour getRowColour (int rowNumber) const;

    /** The context menu of a row: "Remove" that row, "Clear all". */
    juce::PopupMenu createContextMenu (int rowNumber);

    bool showTooltips = true;
    int hoverRow = -1;

private:
    juce::SharedResourcePointer<FilesModel> filesModel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilesListModel)
};

/** The file table: one row per entry of the files model, refreshed whenever
    the model changes, with the row under the mouse highlighted and the cells'
    tooltips offered for a few seconds after the mouse reaches a row. */
class FilesList : public juce::Component,
                  public juce::ChangeListener,
                  public juce::Timer
{
public:
    FilesList();
    ~FilesList() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** How long the cells offer tooltips after the mouse reaches a row or is pressed. */
    static constexpr int tooltipWindowMs = 5000;

private:
    void openTooltipWindow();

    juce::TableListBox table;
    FilesListModel model;
    juce::SharedResourcePointer<FilesModel> filesModel;
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;
    int shownRows = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilesList)
};
