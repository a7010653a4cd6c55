# Finds the external commands in bash syntax trees written by
# `shfmt --to-json`; scripts/lib/script-commands.sh drives it.
#
# The parser has already placed every command, also inside $(...), backquotes,
# <(...), here-documents and function bodies, so each CallExpr is one command.
# What the parser cannot know is left here: the command after env, exec,
# command, nohup, timeout and xargs; the script given to bash -c, sh -c and
# script -c (a string to the parser: the driver parses it again); and the first
# plain word handed to one of the scripts' own functions that runs "$@" as a
# command. Builtins, the scripts' functions, and words that are expansions or
# paths (programs this project builds) are not external.

def builtins: [
  ".", ":", "[", "alias", "bg", "bind", "break", "builtin", "caller", "cd", "command",
  "compgen", "complete", "compopt", "continue", "declare", "dirs", "disown", "echo",
  "enable", "eval", "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash",
  "help", "history", "jobs", "kill", "let", "local", "logout", "mapfile", "popd",
  "printf", "pushd", "pwd", "read", "readarray", "readonly", "return", "set", "shift",
  "shopt", "source", "suspend", "test", "times", "trap", "true", "type", "typeset",
  "ulimit", "umask", "unalias", "unset", "wait"
];

def calls: .. | objects | select(.Type == "CallExpr" and (.Args | length) > 0);

# A word's text when it is one literal piece, else null.
def literal: if (.Parts | length) == 1 and .Parts[0].Type == "Lit" then .Parts[0].Value else null end;

# The bare command name a word stands for ('name' and "name" too), or null for
# expansions, paths and anything else.
def plain:
  (if (.Parts | length) != 1 then null
   else .Parts[0] |
     if .Type == "Lit" or (.Type == "SglQuoted" and (.Dollar | not)) then .Value
     elif .Type == "DblQuoted" and (.Parts | length) == 1 and .Parts[0].Type == "Lit" then .Parts[0].Value
     else null end
   end) as $name
  | if $name != null and ($name | test("^[A-Za-z0-9_][A-Za-z0-9_.+-]*$")) then $name else null end;

def is_option: (literal // "") | startswith("-");
def is_assignment:
  .Parts[0] | .Type == "Lit" and (.Value | test("^[A-Za-z_][A-Za-z0-9_]*(\\[[^\\]]*\\])?\\+?="));
# A word that starts with $ (a parameter, $(...) or $((...))), quoted or not.
def is_expansion:
  .Parts[0] | (if .Type == "DblQuoted" then .Parts[0] else . end)
  | .Type // "" | IN("ParamExp", "CmdSubst", "ArithmExp");
# The word is one plain ${NAME...}, quoted or not, and nothing else.
def parameter:
  if (.Parts | length) != 1 then null
  else .Parts[0] | (if .Type == "DblQuoted" and (.Parts | length) == 1 then .Parts[0] else . end)
    | if .Type == "ParamExp" and ([.Exp, .Slice, .Repl, .Excl, .Length, .Width, .Names] | all(. == null))
      then . else null end
  end;
def is_all_args: parameter | . != null and .Param.Value == "@" and .Index == null;
def is_array_expansion: parameter | . != null and ((.Index // {Parts: []}) | literal | IN("@", "*"));

# Looks through env, exec, command, nohup, timeout and xargs in a command's
# words: {runners: the words of those that are programs of their own,
# rest: the words from the command they run on}.
def through:
  def drop_options: until(length == 0 or (.[0] | is_option | not); .[1:]);
  def env_settings:
    until(length == 0 or (.[0] | is_option or is_assignment or is_array_expansion | not);
      if (.[0] | literal | IN("-u", "-C")) then .[2:] else .[1:] end);
  def timeout_options:   # -k and -s take a value of their own
    until(length == 0 or (.[0] | is_option | not);
      if (.[0] | literal | IN("-k", "-s")) then .[2:] else .[1:] end);
  def step($runners):
    if length == 0 then {runners: $runners, rest: .}
    else (.[0] | plain) as $name
    | if $name == "exec" then .[1:] | step($runners)
      elif $name == "nohup" then .[0] as $nohup | .[1:] | step($runners + [$nohup])
      elif $name == "command" and length > 1 and (.[1] | literal | IN("-v", "-V")) then
        .[2:] | step($runners)   # command -v NAME still names a command the script needs
      elif $name == "command" then .[1:] | drop_options | step($runners)
      elif $name == "env" then .[0] as $env | .[1:] | env_settings | step($runners + [$env])
      elif $name == "timeout" then .[0] as $t | .[1:] | timeout_options | .[1:] | step($runners + [$t])
      elif $name == "xargs" then .[0] as $x | .[1:] | drop_options | step($runners + [$x])
      else {runners: $runners, rest: .}
      end
    end;
  step([]);

# The words that name the programs a command runs: those looked through, then
# the command itself or, for a call of a wrapper function, what it is handed.
def run_words($wrappers):
  through
  | .runners[],
    (.rest
     | if length > 0 and (.[0] | plain | IN($wrappers[])) then
         .[1:] | until(length == 0 or (.[0] | is_assignment or is_expansion | not); .[1:])
         | run_words($wrappers)
       else .[0] // empty end);

# The strings handed to bash -c, sh -c and script -c, as byte ranges of the
# source ("double": the range was inside double quotes, so \" and the like
# are still escaped).
def inner_scripts:
  calls | .Args as $args
  | range(0; ($args | length) - 2) as $i
  | select(($args[$i] | plain | IN("bash", "sh", "script"))
      and ($args[$i + 1] | literal // "" | test("^-[a-z]*c$")))
  | $args[$i + 2]
  | if (.Parts | length) == 1 and (.Parts[0].Type | IN("SglQuoted", "DblQuoted")) then
      {line: .Pos.Line, start: (.Parts[0].Left.Offset + 1), end: .Parts[0].Right.Offset,
       double: (.Parts[0].Type == "DblQuoted")}
    else {line: .Pos.Line, start: .Pos.Offset, end: .End.Offset, double: false} end;

# Input: the array of {order, file, line, tree} the driver made, one per script
# and one per string parsed again (line: the line of the script's own line 1,
# less one). Output: "NAME<TAB>FILE:LINE" lines, by name, each at the first
# place that runs it.
def commands:
  . as $records
  | [$records[].tree | .. | objects | select(.Type == "FuncDecl")] as $functions
  | ($functions | map(.Name.Value)) as $function_names
  # Functions that run their arguments as a command ("$@" in command position).
  | ($functions | map(select([.Body | calls | .Args | through | .rest[0] // empty | is_all_args] | any))
      | map(.Name.Value)) as $wrappers
  | [ $records[] | . as $record | .tree | calls
      | .Args | run_words($wrappers)
      | {name: plain, order: $record.order, file: $record.file, line: (.Pos.Line + $record.line)}
      | select(.name != null and (.name | IN(builtins[], $function_names[]) | not)) ]
  | group_by(.name)[]
  | min_by([.order, .line])
  | "\(.name)\t\(.file):\(.line)";
