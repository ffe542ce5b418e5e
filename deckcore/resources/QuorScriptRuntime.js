// The start-up function of the stacks' scripts: runs a script text with `sender` bound and
// answers its value. The text runs with a direct eval, so the script sees `sender` and its own
// `var`s stay local to this call.
function $runQuorScript($$quorScriptText, sender) {
    return eval($$quorScriptText);
}
