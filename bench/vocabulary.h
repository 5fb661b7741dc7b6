/*
 * Holds the constant text a seeded generator builds wiki pages from, with no logic of its own. The
 * tables are plain arrays so that Rng::pick and Rng::pick_skewed can deduce their length and use a
 * drawn number directly as an index. Length and order therefore shape the output: adding, removing
 * or moving an entry changes what the same seed yields. plan_wiki takes titles and headings from
 * the concept, pattern, project and section tables.
 */
#pragma once
// Word pools of the benchmark wiki generator. Lists drawn with Rng::pick_skewed
// put their most frequent entries first ("attention" and "ml" lead on purpose:
// bench/run.sh searches for them).

#include <string_view>

namespace bench::words {

// Order counts once this list is drawn with pick_skewed: of 112 entries, index 0 then comes up in
// about 9.4% of draws (the square root of 1/112) and the last in about 0.4%.
inline constexpr std::string_view kNouns[] = {
    "model",     "layer",     "index",      "query",      "token",      "page",      "block",       "note",
    "attention", "embedding", "link",       "graph",      "cache",      "table",     "parser",      "gradient",
    "loss",      "dataset",   "benchmark",  "node",       "edge",       "column",    "transaction", "compiler",
    "function",  "memory",    "thread",     "process",    "network",    "encoder",   "decoder",     "transformer",
    "vector",    "matrix",    "tensor",     "batch",      "optimizer",  "weight",    "parameter",   "feature",
    "signal",    "result",    "experiment", "baseline",   "hypothesis", "method",    "paper",       "chapter",
    "idea",      "question",  "draft",      "review",     "summary",    "argument",  "claim",       "evidence",
    "source",    "author",    "reader",     "system",     "interface",  "protocol",  "server",      "client",
    "request",   "response",  "latency",    "throughput", "budget",     "deadline",  "meeting",     "project",
    "milestone", "roadmap",   "team",       "decision",   "risk",       "metric",    "log",         "error",
    "bug",       "test",      "release",    "version",    "schema",     "migration", "record",      "field",
    "key",       "value",     "hash",       "tree",       "heap",       "queue",     "stack",       "pointer",
    "buffer",    "file",      "folder",     "search",     "ranking",    "score",     "sequence",    "window",
    "context",   "prompt",    "answer",     "scheduler",  "kernel",     "head",      "residual",    "activation",
};

// Third person singular, to agree with the singular nouns above, as in "the cache stores".
inline constexpr std::string_view kVerbs[] = {
    "improves", "reduces",    "stores",   "computes", "explains", "describes", "links",      "replaces",
    "extends",  "compresses", "caches",   "ranks",    "splits",   "merges",    "predicts",   "encodes",
    "decodes",  "measures",   "tracks",   "limits",   "updates",  "returns",   "builds",     "parses",
    "indexes",  "connects",   "supports", "requires", "avoids",   "combines",  "summarizes", "highlights",
    "captures", "models",     "learns",   "weights",  "filters",  "selects",   "scales",     "balances",
};

// No articles here, so an entry fits between a determiner and a noun, as in "the sparse index".
inline constexpr std::string_view kAdjectives[] = {
    "sparse",   "dense",  "linear",  "local",     "global",      "causal", "stable",      "noisy",
    "large",    "small",  "fast",    "slow",      "shared",      "hidden", "open",        "recent",
    "older",    "simple", "robust",  "efficient", "approximate", "exact",  "distributed", "incremental",
    "parallel", "lazy",   "eager",   "stale",     "fresh",       "long",   "short",       "weighted",
    "learned",  "fixed",  "dynamic", "static",    "careful",     "rough",  "clear",       "useful",
};

inline constexpr std::string_view kPrepositions[] = {
    "of", "for", "in", "with", "across", "over", "under", "between", "without", "through", "after", "before",
};

// Each goes with a singular noun; "these" would break the agreement with kNouns and kVerbs.
inline constexpr std::string_view kDeterminers[] = {"the", "a", "each", "every", "this", "that", "our", "one"};

// The comma is part of the entry but a trailing space is not, so whoever joins it to a sentence
// must add one.
inline constexpr std::string_view kOpeners[] = {
    "In practice,",  "However,", "For example,", "As noted earlier,", "In short,", "By contrast,",
    "Surprisingly,", "Overall,", "Later,",       "In this note,",
};

// Concept titles: a head noun, optionally with one or two modifiers.
inline constexpr std::string_view kConceptHeads[] = {
    "Attention",
    "Transformer",
    "Embedding",
    "Tokenizer",
    "Gradient Descent",
    "Backpropagation",
    "Regularization",
    "Dropout",
    "Batch Normalization",
    "Convolution",
    "Recurrent Network",
    "Autoencoder",
    "Diffusion Model",
    "Contrastive Learning",
    "Reinforcement Learning",
    "Policy Gradient",
    "Beam Search",
    "Softmax",
    "Cross-Entropy",
    "Perplexity",
    "Overfitting",
    "Learning Rate",
    "Optimizer",
    "Loss Landscape",
    "Knowledge Distillation",
    "Quantization",
    "Pruning",
    "Mixture of Experts",
    "Retrieval",
    "Vector Database",
    "Inverted Index",
    "B-Tree",
    "Hash Table",
    "Bloom Filter",
    "Consensus",
    "Write-Ahead Log",
    "Cache Eviction",
    "Garbage Collection",
    "Type Inference",
    "Lock-Free Queue",
    "Memory Model",
    "Query Planner",
    "Full-Text Search",
    "Ranking Function",
    "Graph Traversal",
    "Spaced Repetition",
    "Zettelkasten",
    "Note Taking",
    "Literature Review",
    "Knowledge Graph",
};

// With 28 modifiers and 50 heads, topic() can form 50 + 28 * 50 = 1450 different texts.
// concept_title also names entry 0 directly, so moving that one changes titles.
inline constexpr std::string_view kConceptModifiers[] = {
    "Sparse",      "Linear",     "Causal",      "Multi-Head",  "Local",       "Global",          "Hierarchical",
    "Adaptive",    "Stochastic", "Distributed", "Incremental", "Approximate", "Bayesian",        "Differentiable",
    "Robust",      "Efficient",  "Federated",   "Online",      "Offline",     "Self-Supervised", "Latent",
    "Conditional", "Recursive",  "Parallel",    "Quantized",   "Streaming",   "Persistent",      "Lazy",
};

// title_for formats an entry with a single argument, so it needs exactly one {}: a second would
// throw fmt::format_error at run time, and none would silently drop the topic.
inline constexpr std::string_view kSourcePatterns[] = {
    "{} Is All You Need", "Scaling {}",          "Rethinking {}",  "Towards Better {}",
    "A Survey of {}",     "On the Limits of {}", "{} in Practice", "Understanding {}",
    "Notes on {}",        "Revisiting {}",       "{} at Scale",    "The Case for {}",
};

// The {} takes a project name in 40% of draws and a topic otherwise, so the wording must suit
// both. Ten patterns with ten project names make just 100 titles, so repeats come early here.
inline constexpr std::string_view kPagePatterns[] = {
    "Project {} Roadmap", "{} Cheatsheet",        "How to Set Up {}",    "Reading List on {}", "{} Meeting Notes",
    "{} Design Review",   "Open Questions on {}", "{} Onboarding Guide", "{} Experiments Log", "Comparing {} Options",
};

// One {} each, as in kSourcePatterns, but filled with a topic only: 6 * 1450 = 8700 possible
// titles.
inline constexpr std::string_view kRawPatterns[] = {
    "Lecture Transcript on {}", "Whitepaper Extract on {}", "Interview Notes about {}", "Slides on {}",
    "Email Thread about {}",    "Web Clipping on {}",
};

inline constexpr std::string_view kProjectNames[] = {
    "Alpha", "Beta", "Gamma", "Delta", "Orion", "Lyra", "Vega", "Atlas", "Nova", "Helix",
};

// Tags drawn skewed: "ml" is the most common one.
inline constexpr std::string_view kTags[] = {
    "ml",           "reading",       "idea",      "ml/nlp",  "todo",  "systems",     "databases", "paper",
    "question",     "project/alpha", "ml/vision", "meeting", "math",  "review",      "important", "draft",
    "project/beta", "search",        "writing",   "tools",   "ml/rl", "performance", "design",    "later",
};

inline constexpr std::string_view kSurnames[] = {
    "Okafor",  "Lindqvist", "Tanaka", "Moreau",   "Alvarez", "Kowalski", "Chen", "Haddad", "Novak",  "Singh",
    "Fischer", "Rossi",     "Dubois", "Nakamura", "Petrov",  "Silva",    "Kim",  "Jensen", "Murphy", "Costa",
};

// Single words that are valid names in both Python and C++.
inline constexpr std::string_view kIdentifiers[] = {
    "index", "page",  "block", "score",  "tokens", "weights", "query", "cache", "rows",  "limit",
    "batch", "model", "layer", "result", "path",   "count",   "items", "node",  "edges", "buffer",
};

inline constexpr std::string_view kLanguages[] = {"python", "sql", "bash", "cpp", "json", "yaml"};

// Kept in page order: pick_sections takes a subset without reordering it, so "References" comes
// last whenever it is chosen.
inline constexpr std::string_view kConceptSections[] = {
    "Definition", "Intuition",      "How it works", "Formulation",          "Examples", "Variants",
    "Trade-offs", "Open questions", "History",      "Implementation notes", "Related",  "References",
};
// Entries must differ within a pool, or a page could get the same heading twice. Sharing one
// between pools is fine, since a page draws from a single pool.
inline constexpr std::string_view kSourceSections[] = {
    "Summary", "Key claims", "Method", "Results", "Limitations", "Quotes", "My notes", "Follow-ups", "Related",
};
inline constexpr std::string_view kPageSections[] = {
    "Goals", "Background", "Plan", "Tasks", "Decisions", "Notes", "Open questions", "Resources", "Timeline", "Status",
};
// The smallest section pool: 6 entries for requests of 2 to 4. A pool shorter than the request
// would yield fewer headings.
inline constexpr std::string_view kDailySections[] = {"Log", "Tasks", "Reading", "Ideas", "Meetings", "Notes"};
inline constexpr std::string_view kRawSections[] = {
    "Abstract", "Introduction", "Background", "Method", "Results", "Discussion", "Conclusion", "Appendix",
};

// TeX without $ delimiters. The braces mean an entry can be an argument to fmt but not a format
// string, where {softmax} would be read as a replacement field.
inline constexpr std::string_view kMath[] = {
    "\\mathrm{softmax}(x)_i = \\frac{e^{x_i}}{\\sum_j e^{x_j}}",
    "\\mathrm{Attention}(Q, K, V) = \\mathrm{softmax}\\left(\\frac{QK^T}{\\sqrt{d_k}}\\right) V",
    "\\theta_{t+1} = \\theta_t - \\eta \\nabla_\\theta L(\\theta_t)",
    "H(p, q) = -\\sum_x p(x) \\log q(x)",
    "\\mathrm{bm25}(D, Q) = \\sum_i \\mathrm{IDF}(q_i) \\cdot \\frac{f(q_i, D)(k_1 + 1)}{f(q_i, D) + k_1}",
};

}  // namespace bench::words
