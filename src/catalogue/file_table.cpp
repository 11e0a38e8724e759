/*
 * Draws the file table from the shared files model. FilesList owns a TableListBox whose rows and
 * cells FilesListModel reads from the model by row index at paint time. FilesList repaints on the
 * model's change messages and tracks the mouse to set the hovered row. Tooltips show only while
 * showTooltips is on: the mouse reaching a new row or a press turns it on, and a timer turns it
 * off again.
 */
#include "file_table.h"

#include "kit/colours.h"
#include "kit/screen_report.h"

#include <cmath>

namespace
{
    constexpr int cellTextInset = 3;
    // Every row background is drawn at this opacity, and the table's background is transparent, so
    // the parent shows through the stripes.
    constexpr float rowOpacity = 0.3f;
    constexpr float hoverBrightness = 0.4f;

    const juce::Colour oddRowColour { 0xff000000 };

    // A maximumWidth of -1 leaves the column unbounded; inset decides whether the cell text gets
    // cellTextInset pixels of left padding.
    struct Column
    {
        FilesListModel::ColumnId id;
        const char* title;
        int width;
        int maximumWidth;
        int flags;
        bool inset;
        juce::Justification justification;
    };

    // The width is also passed as the minimum. That leaves the filename column as the only one
    // that can change size, since it is flagged resizable and has no maximum.
    const Column columns[] =
    {
        { FilesListModel::filenameColumn, "Filename", 170, -1, juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable, true,  juce::Justification::centredLeft },
        { FilesListModel::typeColumn,     "Type",     40,  40, juce::TableHeaderComponent::visible, false, juce::Justification::centred },
        { FilesListModel::sizeColumn,     "Size",     50,  50, juce::TableHeaderComponent::visible, true,  juce::Justification::centredLeft },
        { FilesListModel::lengthColumn,   "Length",   50,  50, juce::TableHeaderComponent::visible, false, juce::Justification::centred },
        { FilesListModel::depthColumn,    "Depth",    40,  40, juce::TableHeaderComponent::visible, false, juce::Justification::centred },
        { FilesListModel::rateColumn,     "Rate",     40,  40, juce::TableHeaderComponent::visible, true,  juce::Justification::centredLeft }
    };

    const Column* findColumn (int columnId)
    {
        for (const auto& column : columns)
            if (column.id == columnId)
                return &column;

        return nullptr;
    }
}

juce::String formatFileSize (juce::int64 bytes)
{
    static const char* const units[] = { " B", " KB", " MB", " GB" };
    constexpr int numUnits = (int) std::size (units);

    if (bytes > 0)
    {
        // The unit is how many whole times 1024 divides into the size: 1536 bytes gives a log
        // ratio of about 1.06, so unit 1, shown as 1.5 KB.
        const auto unit = (int) std::floor (std::log ((double) bytes) / std::log (1024.0));

        // From 1024^4 bytes up, the unit index runs past the last entry, so the size falls through
        // to the dash, as zero and negative counts do.
        if (unit < numUnits)
            return juce::String ((double) bytes / std::pow (1024.0, unit), 1) + units[unit];
    }

    return "-";
}

//==============================================================================
int FilesListModel::getNumRows()
{
    return filesModel->getNumFiles();
}

juce::Colour FilesListModel::getRowColour (int rowNumber) const
{
    const auto colour = rowNumber % 2 == 0 ? tlk::colours::background : oddRowColour;
    return rowNumber == hoverRow ? colour.brighter (hoverBrightness) : colour;
}

void FilesListModel::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool)
{
    g.setColour (getRowColour (rowNumber));
    g.setOpacity (rowOpacity);
    g.fillAll();
}

juce::String FilesListModel::getCellText (int rowNumber, int columnId) const
{
    switch (columnId)
    {
        case filenameColumn: return filesModel->getFileName (rowNumber);
        case typeColumn:     return filesModel->getTypeName (rowNumber);
        case sizeColumn:     return formatFileSize (filesModel->getSize (rowNumber));
        case lengthColumn:   return filesModel->getLengthText (rowNumber);
        case depthColumn:    return filesModel->getDepthText (rowNumber);
        case rateColumn:     return filesModel->getRateText (rowNumber);
        default:             return {};
    }
}

void FilesListModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    const auto* column = findColumn (columnId);

    if (column == nullptr)
        return;

    const auto inset = column->inset ? cellTextInset : 0;

    g.setColour (tlk::colours::text);
    g.drawText (getCellText (rowNumber, columnId), inset, 0, width - inset, height, column->justification, true);
}

juce::String FilesListModel::getCellTooltip (int rowNumber, int columnId)
{
    if (! showTooltips)
        return {};

    switch (columnId)
    {
        case filenameColumn:
        {
            // The filename tooltip shows the full path, then the failure text on its own line when
            // the model holds one.
            auto tip = filesModel->getFile (rowNumber).getFullPathName();
            const auto failure = filesModel->getFailure (rowNumber);

            if (failure.isNotEmpty())
                tip << "\n" << failure;

            return tip;
        }

        case depthColumn:
            return getCellText (rowNumber, columnId) + " bit";

        default:
            return getCellText (rowNumber, columnId);
    }
}

juce::PopupMenu FilesListModel::createContextMenu (int rowNumber)
{
    juce::PopupMenu menu;
    // Each action holds its own copy of the shared model pointer, which keeps the model alive as
    // long as the menu does.
    menu.addItem ("Remove",    [model = filesModel, rowNumber]() mutable { model->removeFile (rowNumber); });
    menu.addItem ("Clear all", [model = filesModel]() mutable { model->clear(); });
    return menu;
}

void FilesListModel::cellClicked (int rowNumber, int, const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        createContextMenu (rowNumber).show();
}

//==============================================================================
FilesList::FilesList()
{
    addAndMakeVisible (table);
    table.setModel (&model);
    // The list is fully transparent so the rows' translucent fills blend with what lies behind the
    // table.
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));

    filesModel->addChangeListener (this);

    for (const auto& column : columns)
        table.getHeader().addColumn (column.title, column.id, column.width, column.width, column.maximumWidth, column.flags);

    // Listening to the table and all its children lets this component see moves over the rows, not
    // only over itself.
    table.addMouseListener (this, true);
}

FilesList::~FilesList()
{
    stopTimer();
    filesModel->removeChangeListener (this);
    table.removeMouseListener (this);

    // The model is destroyed before the table that points to it.
    table.setModel (nullptr);
}

void FilesList::openTooltipWindow()
{
    model.showTooltips = true;
    startTimer (tooltipWindowMs);
}

void FilesList::mouseMove (const juce::MouseEvent& e)
{
    auto& header = table.getHeader();

    // Moves over the header neither change the hovered row nor reopen the tooltips.
    if (e.eventComponent == &header || header.isParentOf (e.eventComponent))
        return;

    const auto position = e.getEventRelativeTo (&table).getPosition();
    const auto row = table.getRowContainingPosition (position.x, position.y);

    if (row == model.hoverRow)
        return;

    model.hoverRow = row;
    repaint();
    openTooltipWindow();
}

void FilesList::mouseExit (const juce::MouseEvent&)
{
    model.hoverRow = -1;
    repaint();
}

void FilesList::mouseDown (const juce::MouseEvent&)
{
    openTooltipWindow();
}

void FilesList::resized()
{
    table.setBounds (0, 0, getWidth(), getHeight());
}

void FilesList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    table.updateContent();
    repaint();

    // The row count is reported only when it changes, not on every change message.
    if (const auto rows = model.getNumRows(); rows != shownRows)
    {
        shownRows = rows;
        tlk::reportScreenState ("rows " + juce::String (rows));
    }
}

void FilesList::timerCallback()
{
    stopTimer();
    // Hiding the tip and clearing the flag together stop the current tooltip and keep new ones
    // from appearing until the next move or press.
    tooltipWindow->hideTip();
    model.showTooltips = false;
}
