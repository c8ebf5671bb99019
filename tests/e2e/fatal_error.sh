# A failure that ends the program: the report stays readable in the user's
# terminal once it is given back, and the exit status says so.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# A folder where the configuration file should be: it cannot be opened.
mkdir "$E2E_WORK/config.KX"
e2e_start
status=$(e2e_wait_exit)
[ "$status" = 3 ] || e2e_fail "the failure ended the program with status $status"
e2e_terminal_restored
e2e_wait_text "--->ERROR # 75 <---"
e2e_wait_text "config.KX: is a folder"
echo "PASS"
