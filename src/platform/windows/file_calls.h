#pragma once

#include <windows.h>

/** The system calls on which the durability of an output rests, called
    through this table so that a test can see that they are made, and how:
    nothing else can tell a flush or a written-through rename from none. */
struct FileCalls
{
    BOOL (WINAPI* flushFileBuffers) (HANDLE) = FlushFileBuffers;
    BOOL (WINAPI* moveFileEx) (LPCWSTR, LPCWSTR, DWORD) = MoveFileExW;
};

/** The table the platform's files use; the system's own calls unless a test
    has put others in its place. */
FileCalls& fileCalls();
