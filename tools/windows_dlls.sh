# The DLLs a Windows program of ours may import: those every Windows has
# (setupapi.dll: the check's look at a COM port whose driver did not start).
# Sourced by tools/test-windows and tools/test-packages.
windows_dll_allowed()
{
    case "${1,,}" in
    kernel32.dll | msvcrt.dll | advapi32.dll | setupapi.dll) return 0 ;;
    *) return 1 ;;
    esac
}
