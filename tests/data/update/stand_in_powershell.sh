#!/bin/sh
# Stands in for Windows PowerShell as the updater starts it:
#   powershell.exe -NoProfile -NonInteractive -EncodedCommand <base64 of the script in UTF-16LE>
# It decodes the script, keeps a copy of it in $STAND_IN_FOLDER (signature.ps1 or start.ps1), checks that
# it is one of the updater's two scripts, and answers what $STAND_IN_SIGNATURE or $STAND_IN_START says;
# "nothing" answers nothing and waits until it is killed.
if [ $# -ne 4 ] || [ "$1" != -NoProfile ] || [ "$2" != -NonInteractive ] || [ "$3" != -EncodedCommand ]; then
    echo "WRONG ARGUMENTS"
    exit 2
fi
script=$STAND_IN_FOLDER/script.ps1
if ! printf '%s' "$4" | base64 -d | iconv -f UTF-16LE -t UTF-8 > "$script"; then
    echo "NOT DECODABLE"
    exit 2
fi
if head -n 1 "$script" | grep -qx "\$ErrorActionPreference = 'Stop'" &&
   grep -q '^\$me = Get-AuthenticodeSignature -LiteralPath ' "$script" &&
   grep -q '^\$it = Get-AuthenticodeSignature -LiteralPath ' "$script"; then
    kind=signature
    answer=$STAND_IN_SIGNATURE
elif grep -q '^\$r = Invoke-CimMethod -ClassName Win32_Process -MethodName Create -Arguments @{ CommandLine = ' "$script" &&
     grep -qx "'STARTED ' + \$r.ReturnValue" "$script"; then
    kind=start
    answer=$STAND_IN_START
else
    echo "UNEXPECTED SCRIPT"
    exit 2
fi
mv "$script" "$STAND_IN_FOLDER/$kind.ps1"
if [ "$answer" = nothing ]; then
    exec sleep 600
fi
printf '%s\n' "$answer"
