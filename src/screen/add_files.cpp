#include "add_files.h"

#include "../kit/colours.h"
#include "../kit/fonts.h"

#include <BinaryData.h>

namespace
{
    constexpr float veilOpacity = 0.6f;
    constexpr int iconInset = 123;
    constexpr int iconCaptionGap = 8;
    constexpr double captionPosition = 1.5;
    constexpr float captionPointHeight = 18.0f;

    // The icon documents draw in black so that they can be recoloured here.
    std::unique_ptr<juce::Drawable> makeIcon (const void* data, int size)
    {
        auto icon = juce::Drawable::createFromImageData (data, (size_t) size);
        icon->replaceColour (juce::Colours::black, juce::Colours::white);
        return icon;
    }
}

AddFiles::AddFiles()
    : addIcon (makeIcon (BinaryData::plus_svg, BinaryData::plus_svgSize)),
      notSupportedIcon (makeIcon (BinaryData::nope_svg, BinaryData::nope_svgSize))
{
    setInterceptsMouseClicks (false, false);
}

void AddFiles::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    const auto captionTop = juce::jmin (height, (int) (height / captionPosition));

    g.setColour (juce::Colours::black);
    g.setOpacity (veilOpacity);
    g.fillAll();

    // In a short window the icon area reaches below the caption's top, so it
    // is narrowed about its centre until the icon clears the caption.
    auto iconArea = getLocalBounds().reduced (iconInset);
    const auto roomAboveCaption = 2 * (captionTop - iconCaptionGap - iconArea.getCentreY());
    iconArea = iconArea.withSizeKeepingCentre (iconArea.getWidth(), juce::jlimit (0, iconArea.getHeight(), roomAboveCaption));

    auto& icon = supported ? *addIcon : *notSupportedIcon;
    icon.drawWithin (g, iconArea.toFloat(),
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                     1.0f);

    g.setFont (tlk::semiBoldFont.withPointHeight (captionPointHeight));
    g.setColour (tlk::colours::text);
    g.drawText (supported ? "Add files" : "Not supported",
                0, captionTop, width, height - captionTop,
                juce::Justification::centredTop, true);
}
