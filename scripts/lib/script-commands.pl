#!/usr/bin/perl
# Lists the external commands that bash scripts run, one per line as
# "NAME<TAB>FILE:LINE" (first place seen), for scripts/check-deps.sh.
#
# It reads bash well enough for scripts of this project's style: words in
# command position of every simple command (after assignments and
# redirections, after if/while/!/then/do/{/...), inside $(...), backticks and
# double quotes; the command after env, exec, command, nohup, timeout and
# xargs; the script given to bash -c, sh -c and script -c; and the first plain
# word handed to one of the script's own functions that runs "$@" as a
# command. Builtins, keywords, the scripts' functions, and words that are
# expansions or paths (programs this project builds) are not external.
use strict;
use warnings;

my %builtin = map { $_ => 1 } qw(
  . : [ alias bg bind break builtin caller cd command compgen complete compopt continue
  declare dirs disown echo enable eval exec exit export false fc fg getopts hash help
  history jobs kill let local logout mapfile popd printf pushd pwd read readarray readonly
  return set shift shopt source suspend test times trap true type typeset ulimit umask
  unalias unset wait
);
my %keyword = map { $_ => 1 } qw(! { } if then else elif fi for while until do done case esac in function select time [[ ]]);
my %opens_command = map { $_ => 1 } qw(! { if then else elif while until do time);

my %found;       # name => first place
my %functions;   # functions defined by any scanned script
my @records;     # simple commands: { words => [...], function => name, place => "f:l" }

for my $file (@ARGV) {
  open my $in, '<', $file or die "script-commands: cannot read $file: $!\n";
  local $/;
  my $text = <$in>;
  close $in;
  my $pos = 0;
  my @tokens = tokenize(\$text, \$pos, '', $file, 1);
  parse(\@tokens, $file);
}

# Functions that run their arguments as a command ("$@" in command position).
my %wrapper;
for my $record (@records) {
  my @words = command_words($record->{words});
  $wrapper{$record->{function}} = 1 if @words && $record->{function} ne '' && is_all_args($words[0]{text});
}

for my $record (@records) {
  my @words = command_words($record->{words});
  # Calls of wrapper functions run their first plain argument.
  while (@words && $wrapper{$words[0]{text}}) {
    shift @words;
    shift @words while @words && (is_assignment($words[0]{text}) || is_expansion($words[0]{text}));
    @words = command_words(\@words) if @words;
  }
  next unless @words;
  my $name = plain($words[0]{text});
  next unless defined $name;
  next if $builtin{$name} || $keyword{$name} || $functions{$name};
  $found{$name} //= $words[0]{place};
}

print "$_\t$found{$_}\n" for sort keys %found;

# --- parsing -------------------------------------------------------------

# Skips what stands before the command of a simple command and looks through
# env, exec, command, nohup, timeout and xargs; returns the words from the
# command on.
sub command_words {
  my @words = @{$_[0]};
  shift @words while @words && is_assignment($words[0]{text});
  while (@words) {
    my $name = plain($words[0]{text}) // '';
    # env, nohup, timeout and xargs are commands in their own right too
    $found{$name} //= $words[0]{place} if $name =~ /^(env|nohup|timeout|xargs)$/;
    if ($name eq 'exec' || $name eq 'nohup') {
      shift @words;
    } elsif ($name eq 'command' && @words > 1 && $words[1]{text} =~ /^-[vV]$/) {
      splice @words, 0, 2;   # command -v NAME still names a command the script needs
    } elsif ($name eq 'command') {
      shift @words;
      shift @words while @words && $words[0]{text} =~ /^-/;
    } elsif ($name eq 'env') {
      shift @words;
      while (@words) {
        my $word = $words[0]{text};
        if ($word =~ /^-[uC]$/) { splice @words, 0, 2; next; }
        if ($word =~ /^-/ || is_assignment($word) || is_array_expansion($word)) { shift @words; next; }
        last;
      }
    } elsif ($name eq 'timeout') {
      shift @words;
      shift @words while @words && $words[0]{text} =~ /^-/;
      shift @words;   # the duration
    } elsif ($name eq 'xargs') {
      shift @words;
      shift @words while @words && $words[0]{text} =~ /^-/;
    } else {
      last;
    }
  }
  return @words;
}

sub is_assignment { return $_[0] =~ /^[A-Za-z_][A-Za-z0-9_]*(\[[^\]]*\])?\+?=/ }
sub is_expansion { return $_[0] =~ /^"?\$/ }
sub is_array_expansion { return $_[0] =~ /^"?\$\{[A-Za-z_][A-Za-z0-9_]*\[[@*]\]\}"?$/ }
sub is_all_args { return $_[0] =~ /^"?\$(\@|\{\@\})"?$/ }

# The literal name a word stands for, or undef when it is an expansion, a
# path, or anything else that is not a bare command name.
sub plain {
  my ($word) = @_;
  $word = $1 if $word =~ /^'([^']*)'$/ || $word =~ /^"([^"\$`\\]*)"$/;
  return $word =~ /^[A-Za-z0-9_][A-Za-z0-9_.+-]*$/ ? $word : undef;
}

# Groups tokens into simple commands and records them.
sub parse {
  my ($tokens, $file) = @_;
  my @function_stack;   # [name, brace depth at its body's start]
  my $brace_depth = 0;
  my $pending_function = '';
  my @words;
  my $case_depth = 0;
  my $in_dbracket = 0;
  my $skip_to_separator = 0;   # after "for NAME" and "case WORD"

  my $finish = sub {
    if (@words) {
      my $function = @function_stack ? $function_stack[-1][0] : '';
      push @records, { words => [@words], function => $function };
    }
    @words = ();
  };

  for (my $i = 0; $i < @$tokens; $i++) {
    my $token = $tokens->[$i];
    if ($token->{type} eq 'op') {
      my $op = $token->{text};
      next if $in_dbracket;
      if ($op eq '(' && @words == 1 && $i + 1 < @$tokens && $tokens->[$i + 1]{text} eq ')') {
        # NAME() { ... }: a function definition
        $pending_function = $words[0]{text};
        $functions{$pending_function} = 1;
        @words = ();
        $i++;
        next;
      }
      if ($op eq '(' && @words && $words[-1]{text} =~ /=$/) {
        # NAME=( ... ): an array literal, not a subshell
        my $depth = 1;
        while (++$i < @$tokens) {
          my $t = $tokens->[$i];
          next unless $t->{type} eq 'op';
          $depth++ if $t->{text} eq '(';
          last if $t->{text} eq ')' && --$depth == 0;
        }
        next;
      }
      $finish->();
      $skip_to_separator = 0 if $op ne '(' && $op ne ')';
      next;
    }
    # a word
    if ($in_dbracket) {
      $in_dbracket = 0 if $token->{text} eq ']]';
      next;
    }
    if ($skip_to_separator) {
      $skip_to_separator = 0 if $token->{text} eq 'in' && $case_depth > 0 && $skip_to_separator == 2;
      next if $skip_to_separator || $token->{text} eq 'in';
    }
    if (!@words) {
      my $text = $token->{text};
      if ($text eq '{') {
        $brace_depth++;
        if ($pending_function ne '') {
          push @function_stack, [$pending_function, $brace_depth];
          $pending_function = '';
        }
        next;
      }
      if ($text eq '}') {
        pop @function_stack if @function_stack && $function_stack[-1][1] == $brace_depth;
        $brace_depth--;
        next;
      }
      $pending_function = '';
      next if $opens_command{$text};
      next if $text =~ /^(fi|done|esac|\)\)?)$/ && do { $case_depth-- if $text eq 'esac'; 1 };
      if ($text eq '[[') { $in_dbracket = 1; next; }
      if ($text =~ /^\(\(/) { next; }
      if ($text eq 'for' || $text eq 'select') { $skip_to_separator = 1; next; }
      if ($text eq 'case') { $case_depth++; $skip_to_separator = 2; next; }
      if ($case_depth > 0 && is_case_pattern($tokens, $i)) {
        # skip PATTERN|PATTERN)
        $i++ while $i < @$tokens && $tokens->[$i]{text} ne ')';
        next;
      }
    }
    push @words, $token;
  }
  $finish->();
}

sub is_case_pattern {
  my ($tokens, $i) = @_;
  for (my $j = $i + 1; $j < @$tokens; $j++) {
    my $t = $tokens->[$j];
    return 1 if $t->{type} eq 'op' && $t->{text} eq ')';
    # PATTERN|PATTERN: another pattern after each bar
    if ($t->{type} eq 'op' && $t->{text} eq '|' && $j + 1 < @$tokens && $tokens->[$j + 1]{type} eq 'word') {
      $j++;
      next;
    }
    return 0;   # anything else: an ordinary command
  }
  return 0;
}

# --- tokenizing ----------------------------------------------------------

# Splits bash source into words and operators, from $$pos until $closer (')'
# for $(...), '' for the end). Commands inside $(...), `...` and the script
# of bash -c/script -c are parsed as scripts of their own.
sub tokenize {
  my ($text, $pos, $closer, $file, $line) = @_;
  my @tokens;
  my $paren_depth = 0;
  my @heredocs;
  my $len = length $$text;
  my $line_of = sub { return $line + (substr($$text, 0, $$pos) =~ tr/\n//) };
  while ($$pos < $len) {
    my $c = substr($$text, $$pos, 1);
    if ($c eq "\n") {
      push @tokens, { type => 'op', text => "\n" };
      $$pos++;
      for my $heredoc (@heredocs) {
        # skip the body up to the delimiter line
        while ($$pos < $len) {
          my $end = index($$text, "\n", $$pos);
          $end = $len if $end < 0;
          my $body_line = substr($$text, $$pos, $end - $$pos);
          $$pos = $end + 1;
          $body_line =~ s/^\t+// if $heredoc->{strip_tabs};
          last if $body_line eq $heredoc->{delimiter};
        }
      }
      @heredocs = ();
      next;
    }
    if ($c =~ /[ \t]/) { $$pos++; next; }
    if ($c eq '\\' && substr($$text, $$pos + 1, 1) eq "\n") { $$pos += 2; next; }
    if ($c eq '#') {
      my $end = index($$text, "\n", $$pos);
      $$pos = $end < 0 ? $len : $end;
      next;
    }
    if ($closer ne '' && $c eq $closer && $paren_depth == 0) {
      $$pos++;
      return @tokens;
    }
    if (substr($$text, $$pos, 2) eq '((' ) {
      my $start = $$pos;
      skip_arithmetic($text, $pos);
      push @tokens, { type => 'word', text => substr($$text, $start, $$pos - $start), place => "$file:" . $line_of->() };
      next;
    }
    pos($$text) = $$pos;
    if ($$text =~ /\G(;;&?|;&|&&|\|\||\|&|;|\||&(?!>)|\(|\))/gc) {
      my $op = $1;
      $paren_depth++ if $op eq '(';
      $paren_depth-- if $op eq ')';
      $$pos = pos($$text);
      push @tokens, { type => 'op', text => $op };
      next;
    }
    pos($$text) = $$pos;
    if ($$text =~ /\G([0-9]*(?:<<<|<<-?|&>>?|>>|>&|<&|<>|>\||>|<))/gc) {
      my $redirect = $1;
      $$pos = pos($$text);
      if ($redirect =~ /(?<!<)<<-?$/) {
        pos($$text) = $$pos;
        $$text =~ /\G[ \t]*(['"]?)([A-Za-z_0-9]+)\1/gc or die "script-commands: $file: unreadable here-document\n";
        push @heredocs, { delimiter => $2, strip_tabs => ($redirect =~ /-$/ ? 1 : 0) };
        $$pos = pos($$text);
        next;
      }
      next if $redirect =~ /[<>]&$/ && do {
        pos($$text) = $$pos;
        $$text =~ /\G([0-9]+-?|-)/gc and $$pos = pos($$text);
        1;
      };
      # the target word follows; read and drop it
      $$pos++ while substr($$text, $$pos, 1) =~ /[ \t]/;
      read_word($text, $pos, $file, $line_of->());
      next;
    }
    my $place = "$file:" . $line_of->();
    my $word = read_word($text, $pos, $file, $line_of->());
    push @tokens, { type => 'word', text => $word, place => $place };
    # bash -c SCRIPT, sh -c SCRIPT, script [-q..]c SCRIPT: parse SCRIPT too
    if (@tokens >= 2 && $word =~ /^["']/) {
      my $flag = $tokens[-2]{text};
      if ($flag =~ /^-[a-z]*c$/ && @tokens >= 3 && $tokens[-3]{type} eq 'word' && ($tokens[-3]{text} =~ /^(bash|sh|script)$/)) {
        my $inner = substr($word, 1, -1);
        my $inner_pos = 0;
        my @inner = tokenize(\$inner, \$inner_pos, '', $file, $line_of->() - 1);
        parse(\@inner, $file);
      }
    }
  }
  die "script-commands: $file: unterminated $closer\n" if $closer ne '';
  return @tokens;
}

sub skip_arithmetic {
  my ($text, $pos) = @_;
  my $depth = 0;
  while ($$pos < length $$text) {
    my $c = substr($$text, $$pos++, 1);
    $depth++ if $c eq '(';
    if ($c eq ')') { $depth--; return if $depth == 0; }
  }
}

# Reads one word at $$pos (quotes, escapes and substitutions included) and
# parses the commands of any $(...) or `...` in it.
sub read_word {
  my ($text, $pos, $file, $line) = @_;
  my $start = $$pos;
  my $len = length $$text;
  my $in_double = 0;
  while ($$pos < $len) {
    my $c = substr($$text, $$pos, 1);
    last if !$in_double && $c =~ /[ \t\n;&|()<>]/;
    if ($c eq '\\') { $$pos += 2; next; }
    if ($c eq "'" && !$in_double) {
      my $end = index($$text, "'", $$pos + 1);
      die "script-commands: $file:$line: unterminated quote\n" if $end < 0;
      $$pos = $end + 1;
      next;
    }
    if ($c eq '"') { $in_double = !$in_double; $$pos++; next; }
    if ($c eq '`') {
      my $end = index($$text, '`', $$pos + 1);
      die "script-commands: $file:$line: unterminated backquote\n" if $end < 0;
      my $inner = substr($$text, $$pos + 1, $end - $$pos - 1);
      my $inner_pos = 0;
      parse([tokenize(\$inner, \$inner_pos, '', $file, $line)], $file);
      $$pos = $end + 1;
      next;
    }
    if ($c eq '$' && substr($$text, $$pos, 3) eq '$((') {
      $$pos++;
      skip_arithmetic($text, $pos);
      next;
    }
    if ($c eq '$' && substr($$text, $$pos + 1, 1) eq '(') {
      $$pos += 2;
      parse([tokenize($text, $pos, ')', $file, 1)], $file);
      next;
    }
    if ($c eq '$' && substr($$text, $$pos + 1, 1) eq '{') {
      my $depth = 0;
      while ($$pos < $len) {
        my $d = substr($$text, $$pos++, 1);
        $depth++ if $d eq '{';
        last if $d eq '}' && --$depth == 0;
      }
      next;
    }
    $$pos++;
  }
  return substr($$text, $start, $$pos - $start);
}
