/*
 * Turns a parsed tensor file into a ready MlpPolicy and back. On reading, the metadata comes
 * first: its sizes fix the exact shape that each layer tensor must have, so no size is inferred
 * from the tensors. Reader does the lookups and conversions and turns a failed check into a
 * PolicyFileError carrying the file's name. The layers are then copied out in order, one layer's
 * outputs becoming the next one's inputs, and the policy's constructor has the last word. Writing
 * goes through the policy's accessors and uses the same tensor names and metadata keys.
 */
#include "platform/agents/PolicyFile.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/core/Log.h"

namespace Engine::Agents {

namespace {

constexpr const char* kFormat = "ostrel-mlp-policy";

std::string layerName(int i, const char* part) { return "layers." + std::to_string(i) + "." + part; }

// Holds references only, so the file and the name must outlive it; policyFromSafetensors keeps it
// as a local beside both.
class Reader {
 public:
  Reader(const SafetensorsFile& f, const std::string& name) : file_(f), name_(name) {}

  // Being noreturn, it lets callers dereference an iterator, optional or pointer straight after
  // the check that fails on its absence.
  [[noreturn]] void fail(const std::string& problem) const { throw PolicyFileError(name_, problem); }

  const std::string& meta(const char* key) const {
    auto it = file_.metadata.find(key);
    if (it == file_.metadata.end()) fail(std::string("has no '") + key + "' in its __metadata__");
    return it->second;
  }
  std::optional<std::string> optionalMeta(const char* key) const {
    auto it = file_.metadata.find(key);
    if (it == file_.metadata.end()) return std::nullopt;
    return it->second;
  }

  // from_chars skips no spaces and takes no plus sign, so " 5" and "+5" fail, and "12x" fails
  // because parsing stops before the end of the text. A number too large for int gives an error
  // code instead of wrapping.
  int positiveInt(const std::string& text, const std::string& what) const {
    int v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v <= 0)
      fail("has " + what + " '" + excerpt(text) + "', not a positive integer");
    return v;
  }

  // Only a missing key gives the fallback. A value that is present but malformed is an error, so a
  // typo cannot silently become the default.
  float number(const char* key, float fallback) const {
    auto text = optionalMeta(key);
    if (!text) return fallback;
    float v = 0;
    auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    // from_chars reads "inf" and "nan" without an error, hence the separate finiteness test.
    if (ec != std::errc() || p != text->data() + text->size() || !std::isfinite(v))
      fail(std::string("has metadata '") + key + "' = '" + excerpt(*text) + "', not a finite number");
    return v;
  }

  std::vector<int> sizeList(const char* key) const {
    const std::string& text = meta(key);
    std::vector<int> out;
    if (text.empty()) return out;
    size_t start = 0;
    // With <=, a trailing comma still yields a last, empty item: "128," has size 4 and start
    // becomes 4, so positiveInt rejects it. For "128" the end counts as a comma at 3, start
    // becomes 4 and the loop ends.
    while (start <= text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      std::string item = text.substr(start, comma - start);
      while (!item.empty() && item.front() == ' ') item.erase(item.begin());
      while (!item.empty() && item.back() == ' ') item.pop_back();
      out.push_back(positiveInt(item, std::string("a hidden size in '") + key + "'"));
      start = comma + 1;
    }
    return out;
  }

  // The tensor, checked for its shape and for finite values.
  const Tensor& tensor(const std::string& name, const std::vector<int64_t>& shape,
                       const std::string& why) const {
    const Tensor* t = file_.find(name);
    if (!t) fail("has no tensor '" + name + "' (" + why + ")");
    // The comparison is exact, dimension count included: a bias stored as [4, 1] does not pass for
    // [4].
    if (t->shape != shape)
      fail("has shapes that do not chain: tensor '" + name + "' has shape " + shapeText(t->shape) +
           ", expected " + shapeText(shape) + " (" + why + ")");
    // Callers map this data with sizes taken from the shape, so it must hold product(shape)
    // values; parseEntry establishes that for parsed files.
    for (size_t i = 0; i < t->data.size(); ++i)
      if (!std::isfinite(t->data[i]))
        fail("has a non-finite value in tensor '" + name + "' at index " + std::to_string(i));
    return *t;
  }

 private:
  const SafetensorsFile& file_;
  const std::string& name_;
};

}  // namespace

MlpPolicy policyFromSafetensors(const SafetensorsFile& file, const std::string& name,
                                const std::optional<PolicyExpectation>& expect) {
  Reader r(file, name);
  // A file without a format entry is accepted; one that names another format is refused.
  if (auto format = r.optionalMeta("format"); format && *format != kFormat)
    r.fail("has format '" + excerpt(*format) + "', expected '" + kFormat + "'");
  const int obs = r.positiveInt(r.meta("observation_size"), "observation_size");
  const int act = r.positiveInt(r.meta("action_size"), "action_size");
  const std::vector<int> hidden = r.sizeList("hidden_sizes");
  const std::string& activationText = r.meta("activation");
  const auto activation = parseActivation(activationText);
  if (!activation) r.fail("has activation '" + excerpt(activationText) + "'; expected 'tanh' or 'relu'");

  // Compared before any tensor is looked at, so a policy meant for another behaviour is reported
  // as such and not as a shape mismatch.
  if (expect) {
    const std::string who =
        expect->behaviour.empty() ? "the behaviour" : "behaviour '" + expect->behaviour + "'";
    if (expect->observationSize >= 0 && expect->observationSize != obs)
      r.fail("has observation size " + std::to_string(obs) + ", but " + who + " has " +
             std::to_string(expect->observationSize) + " observations");
    if (expect->actionSize >= 0 && expect->actionSize != act)
      r.fail("has action size " + std::to_string(act) + ", but " + who + " has " +
             std::to_string(expect->actionSize) + " continuous actions");
  }

  std::vector<MlpLayer> layers;
  // Carries the chain of widths. With 63 observations, hidden sizes 128,64 and 4 actions, count is
  // 3 and the weights must be [128, 63], [64, 128] and [4, 64].
  int inputs = obs;
  const int count = static_cast<int>(hidden.size()) + 1;
  for (int i = 0; i < count; ++i) {
    const bool output = i + 1 == count;
    const int outs = output ? act : hidden[static_cast<size_t>(i)];
    std::string why = i == 0 ? "layer 0 takes the " + std::to_string(obs) + " observations"
                             : "layer " + std::to_string(i) + " takes the " + std::to_string(inputs) +
                                   " outputs of layer " + std::to_string(i - 1);
    why += output ? " and gives the " + std::to_string(act) + " actions"
                  : " and has " + std::to_string(outs) + " outputs";
    const Tensor& w = r.tensor(layerName(i, "weight"), {outs, inputs}, why);
    const Tensor& b = r.tensor(layerName(i, "bias"), {outs}, why);
    MlpLayer l;
    // Assigning a map to a matrix copies the values, so the layer keeps no pointer into the file.
    // The row-major map matches the order of Tensor's data.
    l.weight = ConstRowMatrixMap(w.data.data(), outs, inputs);
    l.bias = Eigen::Map<const Eigen::VectorXf>(b.data.data(), outs);
    layers.push_back(std::move(l));
    inputs = outs;
  }
  // Extra tensors are otherwise ignored, but one at the next layer index means that hidden_sizes
  // is too short for the network. With one hidden size, count is 2 and "layers.2.weight" is
  // refused.
  if (file.find(layerName(count, "weight")))
    r.fail("has shapes that do not chain: tensor '" + layerName(count, "weight") + "' lies beyond the " +
           std::to_string(hidden.size()) + " hidden layers that hidden_sizes gives");

  MlpPolicy::Normalisation norm;
  const std::string normWhy = "one per observation";
  const Tensor& mean = r.tensor("obs_mean", {obs}, normWhy);
  const Tensor& var = r.tensor("obs_var", {obs}, normWhy);
  // Normalisation takes the square root of the variance plus epsilon, so a negative variance could
  // give NaN; zero is accepted.
  for (int i = 0; i < obs; ++i)
    if (var.data[static_cast<size_t>(i)] < 0)
      r.fail("has a negative variance in tensor 'obs_var' at index " + std::to_string(i));
  norm.mean = Eigen::Map<const Eigen::VectorXf>(mean.data.data(), obs);
  norm.variance = Eigen::Map<const Eigen::VectorXf>(var.data.data(), obs);
  norm.epsilon = r.number("obs_epsilon", 1e-8f);
  norm.clip = r.number("obs_clip", 5.0f);
  if (norm.epsilon < 0) r.fail("has a negative obs_epsilon");

  // The constructor reports inconsistencies as std::invalid_argument; rethrowing them through fail
  // keeps PolicyFileError as the type callers handle and adds the file's name.
  try {
    MlpPolicy policy(std::move(layers), *activation, std::move(norm));
    policy.source = name;
    return policy;
  } catch (const std::invalid_argument& e) {
    r.fail(e.what());
  }
}

MlpPolicy readPolicyFile(const std::string& path, const std::optional<PolicyExpectation>& expect) {
  return policyFromSafetensors(readSafetensors(path), path, expect);
}

SafetensorsFile policyToSafetensors(const MlpPolicy& policy, const std::string& behaviour) {
  SafetensorsFile f;
  const auto& layers = policy.layers();
  for (size_t i = 0; i < layers.size(); ++i) {
    const MlpLayer& l = layers[i];
    // The matrix is row-major, so its storage can be copied as one flat run in the order that
    // Tensor expects.
    f.add(layerName(static_cast<int>(i), "weight"), {l.weight.rows(), l.weight.cols()},
          std::vector<float>(l.weight.data(), l.weight.data() + l.weight.size()));
    f.add(layerName(static_cast<int>(i), "bias"), {l.bias.size()},
          std::vector<float>(l.bias.data(), l.bias.data() + l.bias.size()));
  }
  const auto& n = policy.normalisation();
  f.add("obs_mean", {n.mean.size()}, std::vector<float>(n.mean.data(), n.mean.data() + n.mean.size()));
  f.add("obs_var", {n.variance.size()},
        std::vector<float>(n.variance.data(), n.variance.data() + n.variance.size()));

  // Without hidden layers this stays empty, which sizeList reads back as an empty list.
  std::string hidden;
  for (int h : policy.hiddenSizes()) {
    if (!hidden.empty()) hidden += ",";
    hidden += std::to_string(h);
  }
  f.metadata = {{"format", kFormat},
                {"version", "1"},
                {"observation_size", std::to_string(policy.observationSize())},
                {"action_size", std::to_string(policy.actionSize())},
                {"hidden_sizes", hidden},
                {"activation", std::string(activationName(policy.activation()))},
                {"obs_epsilon", formatFloat(n.epsilon)},
                {"obs_clip", formatFloat(n.clip)}};
  // Left out when empty. policyFromSafetensors does not consult this key, so it has no effect on
  // loading.
  if (!behaviour.empty()) f.metadata["behaviour"] = behaviour;
  return f;
}

void writePolicyFile(const std::string& path, const MlpPolicy& policy, const std::string& behaviour) {
  writeSafetensors(path, policyToSafetensors(policy, behaviour));
}

}  // namespace Engine::Agents
