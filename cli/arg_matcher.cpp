/*
 * Turns the argument list into typed matches in one pass from left to right, then a closing pass.
 * Matcher keeps two parallel stacks, the commands entered so far and their matches, with the
 * top-level command at index 0. A handler returns an empty Stop to go on, or a ParseExit with
 * help, the version or an error that ends the run. Missing subcommands, conflicts, required
 * positionals, environment values and defaults wait until the last argument has been read, so help
 * typed anywhere before that point is reached first.
 */
#include "cli/arg_matcher.h"

#include <algorithm>
#include <optional>

#include "cli/help_text.h"
#include "core/base/utf8.h"

namespace cli {
namespace {

using Stop = std::optional<ParseExit>;

std::string single_quoted(std::string_view raw) { return "'" + core::base::to_utf8_lossy(raw) + "'"; }

// A conflict declared on either option counts, so the table needs to name it on one side only.
bool conflicts(const OptionDef& a, const OptionDef& b) {
  const auto lists = [](const OptionDef& x, const OptionDef& y) {
    return std::find(x.conflicts_with.begin(), x.conflicts_with.end(), y.name) != x.conflicts_with.end();
  };
  return lists(a, b) || lists(b, a);
}

// Reads one raw value as `kind`. `what` names the argument in messages and
// `source` says where an environment value came from (empty otherwise).
tl::expected<ArgValue, std::string> read_value(ValueKind kind, const std::string& raw, const std::string& what,
                                               const std::string& source) {
  const auto invalid = [&](std::string_view reason) {
    return tl::unexpected("invalid value " + single_quoted(raw) + " for '" + what + "'" + source + ": " +
                          std::string(reason));
  };
  const auto bad_utf8 = [&] { return tl::unexpected("invalid UTF-8 in the value of '" + what + "'" + source); };
  switch (kind) {
    case ValueKind::kFlag:
      if (raw == "true") return ArgValue(true);
      if (raw == "false") return ArgValue(false);
      return invalid("expected 'true' or 'false'");
    case ValueKind::kText:
      if (!core::base::is_valid_utf8(raw)) return bad_utf8();
      return ArgValue(raw);
    // Unlike text, a path is taken byte for byte, without a UTF-8 check.
    case ValueKind::kPath:
      return ArgValue(raw);
    case ValueKind::kU32:
      if (const auto n = parse_u32(raw)) return ArgValue(*n);
      return invalid("expected an integer from 0 to 4294967295");
    case ValueKind::kF32:
      if (const auto f = parse_f32(raw)) return ArgValue(*f);
      return invalid("expected a number");
    case ValueKind::kProperty:
      // split_property requires valid UTF-8, so the check has to come before the cut.
      if (!core::base::is_valid_utf8(raw)) return bad_utf8();
      return ArgValue(split_property(raw));
  }
  return invalid("unsupported value");
}

class Matcher {
 public:
  // Keeps a view of args and a reference to env, so both must outlive the matcher. Empty args are
  // allowed: the program path is then empty and run() has nothing to walk.
  Matcher(const CommandDef& root, std::span<const std::string> args, const EnvSource& env) : args_(args), env_(env) {
    program_ = program_name(args.empty() ? std::string_view() : std::string_view(args[0]), root.name);
    enter(root);
  }

  // Good for one call, since the results are moved out at the end. step() takes the index by
  // reference and moves it on when an option uses the next argument as its value.
  tl::expected<ArgMatches, ParseExit> run() {
    for (std::size_t i = 1; i < args_.size(); ++i) {
      // Set before step(), because enter() clears it again. In the other order a subcommand's own
      // name would count as its first argument, and a bare command with subcommands would give a
      // usage error instead of its help.
      level_has_args_ = true;
      if (Stop stop = step(i)) return tl::unexpected(std::move(*stop));
    }
    if (Stop stop = finish()) return tl::unexpected(std::move(*stop));
    return ArgMatches{std::move(program_), std::move(matches_)};
  }

 private:
  const CommandDef& current() const { return *path_.back(); }
  bool at_root() const { return path_.size() == 1; }
  bool has_version() const { return !current().version.empty(); }

  // The only place where either stack grows. Both must grow together, because take() indexes
  // matches_ with a position worked out from path_.
  void enter(const CommandDef& command) {
    path_.push_back(&command);
    matches_.push_back(CommandMatch{&command, {}, {}});
    level_has_args_ = false;
  }

  ParseExit error(std::string_view message) const { return usage_error(program_, path_, message); }
  ParseExit unexpected_argument(std::string_view raw) const {
    return error("unexpected argument " + single_quoted(raw) + " found");
  }

  // Handles args_[i]; may consume the next argument as a value.
  Stop step(std::size_t& i) {
    const std::string& arg = args_[i];
    // The lone "--" is tested first, as it also starts with "--". A single "-" has size 1, so it
    // is no option and goes on as a subcommand name or positional. After "--" subcommand names are
    // no longer looked up either.
    if (!positional_only_) {
      if (arg == "--") {
        positional_only_ = true;
        return std::nullopt;
      }
      if (arg.starts_with("--")) return long_option(i);
      if (arg.size() > 1 && arg[0] == '-') return short_option(i);
      if (!current().subcommands.empty()) return subcommand(i);
    }
    return positional(arg);
  }

  Stop long_option(std::size_t& i) {
    const std::string_view body = std::string_view(args_[i]).substr(2);
    const std::size_t eq = body.find('=');
    // Without "=" eq is npos and substr keeps the whole body. "--name=a=b" gives the name "name"
    // and the value "a=b"; "--name=" gives an empty value, which is not the same as none.
    const std::string_view name = body.substr(0, eq);
    std::optional<std::string> attached;
    if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));

    // Tested before the table, so an option defined there under the name "help" would not be
    // reached.
    if (name == "help" || (name == "version" && has_version())) {
      if (attached) return flag_with_value(*attached, "--" + std::string(name));
      return name == "help" ? help_exit(program_, path_, ParseExit::Stream::kStdout, 0) : version_exit(current());
    }
    // The current command's own option wins over a top-level one of the same name. Only the
    // fallback sets owner to 0, which records the value on the top-level match.
    std::size_t owner = path_.size() - 1;
    const OptionDef* option = current().find_option(name);
    if (option == nullptr && !at_root()) {
      owner = 0;
      option = path_.front()->find_option(name);
    }
    if (option == nullptr) return unexpected_argument(std::string("--") + std::string(name));
    return take(owner, *option, attached, i);
  }

  Stop short_option(std::size_t& i) {
    const std::string& arg = args_[i];
    const char letter = arg[1];
    if (letter == 'h' || (letter == 'V' && has_version())) {
      // Letters are not grouped: "-hx" is refused rather than read as "-h" and "-x".
      if (arg.size() > 2) return unexpected_argument(arg);
      return letter == 'h' ? help_exit(program_, path_, ParseExit::Stream::kStdout, 0) : version_exit(current());
    }
    // Only the current command is searched for a short form, so the owner passed on is the last
    // match.
    const OptionDef* option = current().find_short(letter);
    if (option == nullptr) return unexpected_argument(arg);
    std::optional<std::string> attached;
    // "-n5" and "-n=5" both give "5", and "-n=" gives an empty value. Only the first "=" is
    // dropped, so "-n==5" gives "=5".
    if (arg.size() > 2) attached = arg.substr(arg[2] == '=' ? 3 : 2);
    return take(path_.size() - 1, *option, attached, i);
  }

  Stop flag_with_value(const std::string& value, const std::string& what) const {
    return error("unexpected value " + single_quoted(value) + " for '" + what + "' found; no more were expected");
  }

  // Records one occurrence of `option` on the match at `owner`.
  Stop take(std::size_t owner, const OptionDef& option, const std::optional<std::string>& attached, std::size_t& i) {
    const std::string what = option_display(option);
    CommandMatch& match = matches_[owner];
    // Checked before the value is read, so a second use is reported as a repeat even if its value
    // is bad. A top-level option typed both before and after a subcommand name lands on the same
    // match and is a repeat too.
    if (!option.repeatable && match.find(option.name) != nullptr) {
      return error("the argument '" + what + "' cannot be used multiple times");
    }
    if (option.kind == ValueKind::kFlag) {
      if (attached) return flag_with_value(*attached, what);
      match.options.push_back({&option, true});
      return std::nullopt;
    }
    std::string raw;
    if (attached) {
      raw = *attached;
    } else if (i + 1 < args_.size()) {
      // The increment reaches the loop in run(), so the value is not matched again: for an option
      // at index 1 the value is at 2 and matching goes on at 3.
      raw = args_[++i];
    } else {
      return error("a value is required for '" + what + "' but none was supplied");
    }
    auto value = read_value(option.kind, raw, what, "");
    if (!value) return error(value.error());
    match.options.push_back({&option, std::move(*value)});
    return std::nullopt;
  }

  Stop subcommand(std::size_t i) {
    const std::string& name = args_[i];
    // Tested before the table lookup, so "help" is taken at every level that has subcommands.
    if (name == "help") return help_subcommand(i + 1);
    const CommandDef* sub = current().find_subcommand(name);
    if (sub == nullptr) return error("the subcommand " + single_quoted(name) + " wasn't recognized");
    enter(*sub);
    return std::nullopt;
  }

  // `help NAME...`: the help of the named command below the current one.
  Stop help_subcommand(std::size_t first) const {
    // Walks down a copy of the path, so naming a command here neither enters it nor needs its
    // arguments.
    CommandPath target = path_;
    for (std::size_t i = first; i < args_.size(); ++i) {
      const std::string& name = args_[i];
      // A further "help" ends the names, and whatever follows it is ignored.
      if (name == "help") break;
      const CommandDef* sub = target.back()->find_subcommand(name);
      if (sub == nullptr) {
        // A word with a leading "-", or one below a command without subcommands, cannot be a
        // misspelt subcommand, so it gets the other message.
        const bool is_name = !name.starts_with("-") && !target.back()->subcommands.empty();
        const std::string message = is_name ? "the subcommand " + single_quoted(name) + " wasn't recognized"
                                            : "unexpected argument " + single_quoted(name) + " found";
        return usage_error(program_, target, message);
      }
      target.push_back(sub);
    }
    return help_exit(program_, target, ParseExit::Stream::kStdout, 0);
  }

  Stop positional(const std::string& arg) {
    CommandMatch& match = matches_.back();
    // The number of values taken so far is the index of the next definition, so values fill the
    // definitions strictly in order.
    const std::size_t index = match.positionals.size();
    if (index >= current().positionals.size()) return unexpected_argument(arg);
    const PositionalDef& def = current().positionals[index];
    auto value = read_value(def.kind, arg, positional_display(def), "");
    if (!value) return error(value.error());
    match.positionals.push_back(std::move(*value));
    return std::nullopt;
  }

  Stop finish() {
    // Choosing a subcommand would have made it the current command, so subcommands here mean that
    // none was chosen.
    if (!current().subcommands.empty()) {
      if (!level_has_args_) return help_exit(program_, path_, ParseExit::Stream::kStderr, 2);
      return error("a subcommand is required but one was not provided");
    }
    // Must run before fill_absent(), so that an environment value or a default cannot conflict
    // with a typed option. Pairs are compared within one command's match, not across commands, and
    // the message names the option typed first.
    for (const CommandMatch& match : matches_) {
      for (std::size_t a = 0; a < match.options.size(); ++a) {
        for (std::size_t b = a + 1; b < match.options.size(); ++b) {
          const OptionDef& first = *match.options[a].def;
          const OptionDef& second = *match.options[b].def;
          if (conflicts(first, second)) {
            return error("the argument '" + option_display(first) + "' cannot be used with '" + option_display(second) +
                         "'");
          }
        }
      }
    }
    const CommandMatch& leaf = matches_.back();
    // Starts at the first position left unfilled; with one value given and three defined it looks
    // at 1 and 2.
    for (std::size_t p = leaf.positionals.size(); p < current().positionals.size(); ++p) {
      const PositionalDef& def = current().positionals[p];
      if (def.required) {
        return error("the following required argument was not provided: " + positional_display(def));
      }
    }
    for (CommandMatch& match : matches_) {
      if (Stop stop = fill_absent(match)) return stop;
    }
    return std::nullopt;
  }

  // Environment values, then defaults, for the options absent from the match.
  Stop fill_absent(CommandMatch& match) const {
    // An option already on the match is skipped, so the command line wins over the environment and
    // the environment over the default.
    for (const OptionDef& option : match.def->options) {
      if (match.find(option.name) != nullptr) continue;
      const std::string what = option_display(option);
      if (!option.env.empty()) {
        if (const auto raw = env_.get(std::string(option.env))) {
          const std::string source = " (from environment variable " + std::string(option.env) + ")";
          auto value = read_value(option.kind, *raw, what, source);
          // A bad environment value ends the run; it does not fall back to the default.
          if (!value) return error(value.error());
          match.options.push_back({&option, std::move(*value)});
          continue;
        }
      }
      if (!option.default_value.empty()) {
        // Defaults are texts in the table and pass the same checks, so a malformed one fails each
        // run that needs it.
        auto value = read_value(option.kind, std::string(option.default_value), what, "");
        if (!value) return error(value.error());
        match.options.push_back({&option, std::move(*value)});
      }
    }
    return std::nullopt;
  }

  std::span<const std::string> args_;
  const EnvSource& env_;
  std::string program_;
  // From the top-level command to the current one; never empty once constructed, as current()
  // relies on.
  CommandPath path_;
  std::vector<CommandMatch> matches_;
  // Never cleared, so a second "--" is an ordinary positional value.
  bool positional_only_ = false;
  bool level_has_args_ = false;  // the current command has seen an argument after its name
};

}  // namespace

// The pointer leads into options, so adding an option to the match may invalidate it.
const ArgValue* CommandMatch::find(std::string_view option_name) const {
  for (const OptionMatch& option : options) {
    if (option.def->name == option_name) return &option.value;
  }
  return nullptr;
}

// Typed values never mix with an environment value or default, because those are added only when
// the option is absent.
std::vector<const ArgValue*> CommandMatch::find_all(std::string_view option_name) const {
  std::vector<const ArgValue*> values;
  for (const OptionMatch& option : options) {
    if (option.def->name == option_name) values.push_back(&option.value);
  }
  return values;
}

tl::expected<ArgMatches, ParseExit> match_args(const CommandDef& root, std::span<const std::string> args,
                                               const EnvSource& env) {
  return Matcher(root, args, env).run();
}

}  // namespace cli
