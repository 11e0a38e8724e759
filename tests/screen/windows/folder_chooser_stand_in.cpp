#include "screen/folder_chooser_stand_in.h"

#include <atomic>
#include <thread>

#include <windows.h>

namespace testing_support
{
    namespace
    {
        constexpr DWORD pollIntervalMs = 10;

        struct FoundDialog
        {
            HWND dialog = nullptr;
            std::wstring title;
        };

        /** A dialog of this process on screen: the chooser, while it is shown. */
        BOOL CALLBACK findDialogOfThisProcess (HWND window, LPARAM found)
        {
            DWORD processId = 0;
            GetWindowThreadProcessId (window, &processId);
            wchar_t className[32] {};
            GetClassNameW (window, className, 32);

            if (processId != GetCurrentProcessId() || ! IsWindowVisible (window) || std::wstring (className) != L"#32770")
                return TRUE;

            auto& result = *reinterpret_cast<FoundDialog*> (found);
            wchar_t title[256] {};
            GetWindowTextW (window, title, 256);
            result.dialog = window;
            result.title = title;
            return FALSE;
        }

        /** The dialog's first edit field, where a person types a name. */
        BOOL CALLBACK findEdit (HWND window, LPARAM found)
        {
            wchar_t className[32] {};
            GetClassNameW (window, className, 32);

            if (std::wstring (className) != L"Edit" || ! IsWindowVisible (window))
                return TRUE;

            *reinterpret_cast<HWND*> (found) = window;
            return FALSE;
        }
    }

    /** The chooser is modal on the message thread, so it is answered from
        another: the folder is typed into its name field and confirmed, or the
        dialog is cancelled. */
    struct FolderChooserStandIn::Native
    {
        std::atomic<bool> stop { false };
        std::wstring titleSeen;
        std::atomic<bool> shown { false };
        std::thread answerer;
    };

    FolderChooserStandIn::FolderChooserStandIn (const juce::File&, const juce::File& answer)
        : native (std::make_unique<Native>())
    {
        const std::wstring folder (answer == juce::File() ? L"" : answer.getFullPathName().toWideCharPointer());

        native->answerer = std::thread ([this, folder]
        {
            while (! native->stop.load())
            {
                FoundDialog found;
                EnumWindows (findDialogOfThisProcess, reinterpret_cast<LPARAM> (&found));

                if (found.dialog == nullptr)
                {
                    Sleep (pollIntervalMs);
                    continue;
                }

                native->titleSeen = found.title;
                native->shown = true;

                HWND edit = nullptr;
                EnumChildWindows (found.dialog, findEdit, reinterpret_cast<LPARAM> (&edit));

                if (folder.empty() || edit == nullptr)
                {
                    PostMessageW (found.dialog, WM_COMMAND, IDCANCEL, 0);
                }
                else
                {
                    SendMessageW (edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM> (folder.c_str()));
                    PostMessageW (found.dialog, WM_COMMAND, IDOK, 0);
                }

                return;
            }
        });
    }

    FolderChooserStandIn::~FolderChooserStandIn()
    {
        native->stop = true;
        native->answerer.join();
    }

    bool FolderChooserStandIn::askedForAFolderTitled (const juce::String& title) const
    {
        // Whether the dialog picks folders does not show from outside; its title does.
        return native->shown.load() && native->titleSeen == title.toWideCharPointer();
    }
}
