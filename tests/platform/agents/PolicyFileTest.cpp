/*
 * Checks that a policy written to a safetensors file reads back bit for bit, and that damaged or
 * mismatched files are refused with a message naming the file and the problem. For each test the
 * fixture writes a fresh sample policy, keeps its raw bytes and removes its files afterwards.
 * Tests damage a copy either as raw header and data through Parts or as named tensors through
 * SafetensorsFile; expectRejected writes the result to a second path and inspects the error. One
 * test loads through an Academy, where a refused file has to leave the working policy in place.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/agents/Academy.h"
#include "platform/agents/AgentTestKit.h"
#include "platform/agents/PolicyFile.h"

using namespace Engine;
using namespace Engine::Agents;
using namespace AgentTestKit;

namespace {

std::string tempPath(const std::string& name) {
  return (std::filesystem::path(testing::TempDir()) / ("ostrel-agents-" + name)).string();
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating matters because tests write the same path several times, and a shorter file must not
// keep the tail of a longer one.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Fixed seeds and ranges make each call return the same policy, so tests can call it again to get
// the expected values.
MlpPolicy samplePolicy() {
  MlpPolicy p = MlpPolicy::random(63, 3, {128, 128}, Activation::Tanh, 17);
  ObservationNormalisation n;
  n.mean = Eigen::VectorXf::LinSpaced(63, -1.0f, 1.0f);
  n.variance = Eigen::VectorXf::LinSpaced(63, 0.5f, 2.0f);
  n.epsilon = 1e-5f;
  n.clip = 4;
  std::vector<MlpLayer> layers = p.layers();
  return MlpPolicy(std::move(layers), Activation::Tanh, n);
}

// A file split into its JSON header and its data, to be damaged and put back together.
struct Parts {
  nlohmann::json header;
  std::vector<uint8_t> data;
  explicit Parts(const std::vector<uint8_t>& bytes) {
    uint64_t n = 0;
    // The length prefix is little-endian, so reading starts at its last byte: 10 01 followed by
    // six zero bytes ends as (0x01 << 8) | 0x10 = 272.
    for (int i = 7; i >= 0; --i) n = (n << 8) | bytes[static_cast<size_t>(i)];
    header = nlohmann::json::parse(bytes.begin() + 8, bytes.begin() + 8 + static_cast<long>(n));
    data.assign(bytes.begin() + 8 + static_cast<long>(n), bytes.end());
  }
  // Takes the header as text so that broken JSON can be written too. The length prefix fits the
  // text, and the data offsets count from the start of the data, so a header of another length
  // does not shift them.
  static std::vector<uint8_t> assemble(const std::string& text, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 8; ++i)
      out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(text.size()) >> (8 * i)));
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
  std::vector<uint8_t> bytes() const { return assemble(header.dump(), data); }
};

class PolicyFiles : public testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so tests run in parallel do not write to the same file.
    good =
        tempPath(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".safetensors");
    writePolicyFile(good, samplePolicy(), "Rider");
    bytes = readBytes(good);
    bad = good + ".bad";
  }
  void TearDown() override {
    std::filesystem::remove(good);
    // No error if the test did not write it: remove returns false for a missing file.
    std::filesystem::remove(bad);
  }
  // Writes `damaged` and expects reading it to fail with a message naming the file and
  // containing `fragment`.
  void expectRejected(const std::vector<uint8_t>& damaged, const std::string& fragment,
                      const std::optional<PolicyExpectation>& expect = std::nullopt) {
    writeBytes(bad, damaged);
    // Another exception type is not caught here and fails the test, so a stray JSON or allocation
    // error does not pass for a refusal. FAIL leaves this helper alone; the calling test goes on.
    try {
      readPolicyFile(bad, expect);
      FAIL() << "accepted a file that should fail with: " << fragment;
    } catch (const PolicyFileError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("policy file '" + bad + "'"), std::string::npos) << what;
      EXPECT_NE(what.find(fragment), std::string::npos) << what;
      EXPECT_EQ(e.path(), bad);
    }
  }
  void expectRejected(const SafetensorsFile& f, const std::string& fragment) {
    expectRejected(serializeSafetensors(f), fragment);
  }
  std::string good, bad;
  std::vector<uint8_t> bytes;
};

}  // namespace

TEST_F(PolicyFiles, RoundTripKeepsEveryBit) {
  const MlpPolicy original = samplePolicy();
  const MlpPolicy read = readPolicyFile(good, PolicyExpectation{"Rider", 63, 3});
  EXPECT_EQ(read.source, good);
  EXPECT_EQ(read.observationSize(), 63);
  EXPECT_EQ(read.actionSize(), 3);
  EXPECT_EQ(read.hiddenSizes(), (std::vector<int>{128, 128}));
  EXPECT_EQ(read.activation(), Activation::Tanh);
  ASSERT_EQ(read.layers().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.layers()[i].weight, original.layers()[i].weight);
    EXPECT_EQ(read.layers()[i].bias, original.layers()[i].bias);
  }
  EXPECT_EQ(read.normalisation().mean, original.normalisation().mean);
  EXPECT_EQ(read.normalisation().variance, original.normalisation().variance);
  EXPECT_EQ(read.normalisation().epsilon, 1e-5f);
  EXPECT_EQ(read.normalisation().clip, 4.0f);
  RowMatrix x = RowMatrix::Random(5, 63);
  const RowMatrix a = original.evaluate(x), b = read.evaluate(x);
  // Five rows of three actions make 15 floats, compared as bytes, so even a changed sign of zero
  // would show.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * 15), 0);
}

TEST_F(PolicyFiles, LayoutFollowsTheSafetensorsFormat) {
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | bytes[static_cast<size_t>(i)];
  EXPECT_EQ((8 + n) % 8, 0u);  // data 8-byte aligned
  Parts parts(bytes);
  const auto& h = parts.header;
  EXPECT_EQ(h["layers.0.weight"]["dtype"], "F32");
  // Weights are stored as outputs by inputs, so the first layer, from 63 observations to 128
  // units, is 128 by 63.
  EXPECT_EQ(h["layers.0.weight"]["shape"], nlohmann::json({128, 63}));
  EXPECT_EQ(h["layers.2.bias"]["shape"], nlohmann::json({3}));
  EXPECT_EQ(h["obs_var"]["shape"], nlohmann::json({63}));
  const auto& m = h["__metadata__"];
  EXPECT_EQ(m["observation_size"], "63");
  EXPECT_EQ(m["action_size"], "3");
  EXPECT_EQ(m["hidden_sizes"], "128,128");
  EXPECT_EQ(m["activation"], "tanh");
  EXPECT_EQ(m["behaviour"], "Rider");
  // The first weight, little-endian, at its offset.
  const uint64_t at = h["layers.0.weight"]["data_offsets"][0];
  float first = 0;
  // Offsets count from the start of the data, not of the file. The copy avoids reading a float
  // through a pointer that may not be aligned.
  std::memcpy(&first, parts.data.data() + at, 4);
  EXPECT_EQ(first, samplePolicy().layers()[0].weight(0, 0));
}

TEST_F(PolicyFiles, TruncatedFiles) {
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | bytes[static_cast<size_t>(i)];
  // The cuts move through the file: inside the length prefix, inside the header, then inside the
  // data, where one missing byte is enough.
  for (size_t keep : {size_t(0), size_t(5)})
    expectRejected(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)),
                   "too short for the 8-byte header length");
  expectRejected(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(8 + n / 2)),
                 "runs past the end of the file");
  for (size_t keep : {size_t(8 + n + 100), bytes.size() - 1})
    expectRejected(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)),
                   "is truncated: tensor");
}

TEST_F(PolicyFiles, BadHeaders) {
  Parts parts(bytes);
  expectRejected(Parts::assemble("{\"layers.0.weight\": {\"dtype\": ", parts.data), "not valid JSON");
  expectRejected(Parts::assemble("[1, 2, 3]", parts.data), "does not start with a JSON object");
  expectRejected(Parts::assemble("{}", {}), "has no 'observation_size' in its __metadata__");
  std::vector<uint8_t> b = bytes;
  b[5] = 0x10;  // a header length of about 2^44 bytes
  expectRejected(b, "runs past the end of the file");
  parts.header["__metadata__"] = "text";
  expectRejected(parts.bytes(), "__metadata__ block that is not a JSON object");
  // A fresh copy for each kind of damage, so that an earlier one cannot cause the error.
  Parts p2(bytes);
  p2.header["__metadata__"]["observation_size"] = 63;
  expectRejected(p2.bytes(), "__metadata__ value 'observation_size' that is not a string");
  Parts p3(bytes);
  p3.header["obs_mean"].erase("data_offsets");
  expectRejected(p3.bytes(), "tensor 'obs_mean' has no data_offsets pair");
}

TEST_F(PolicyFiles, WrongDtype) {
  Parts parts(bytes);
  // The offsets still fit 4-byte floats; the message names the dtype, so that check comes before
  // the sizes are compared.
  parts.header["layers.1.weight"]["dtype"] = "F16";
  expectRejected(parts.bytes(), "tensor 'layers.1.weight' has dtype F16; only F32");
  Parts p2(bytes);
  p2.header["obs_var"]["dtype"] = "F64";
  expectRejected(p2.bytes(), "tensor 'obs_var' has dtype F64");
}

TEST_F(PolicyFiles, OffsetsThatDoNotFitTheShapeOrOverlap) {
  Parts parts(bytes);
  auto& off = parts.header["layers.0.bias"]["data_offsets"];
  // The 128 floats of the shape need 512 bytes, and the range now holds 508.
  off[1] = off[1].get<uint64_t>() - 4;
  expectRejected(parts.bytes(), "tensor 'layers.0.bias' has data_offsets");
  Parts p2(bytes);
  // Move obs_mean onto the bytes of layers.0.bias (same size: 128 vs 63 floats do not match,
  // so use the first 63 floats of layers.0.weight instead).
  const uint64_t w0 = p2.header["layers.0.weight"]["data_offsets"][0];
  // The range is 63 * 4 = 252 bytes, which fits the shape of obs_mean, so the overlap is the one
  // thing wrong with it.
  p2.header["obs_mean"]["data_offsets"] = {w0, w0 + 63 * 4};
  expectRejected(p2.bytes(), "whose data_offsets overlap");
}

TEST_F(PolicyFiles, ShapesThatDoNotChain) {
  SafetensorsFile f = readSafetensors(good);
  for (auto& [name, t] : f.tensors)
    if (name == "layers.1.weight") {
      t.shape = {128, 64};
      // Resized together with the shape, so the tensor itself is well formed and the check between
      // layers is the one to fail.
      t.data.resize(128 * 64);
    }
  expectRejected(
      f,
      "shapes that do not chain: tensor 'layers.1.weight' has shape [128, 64], expected [128, 128] "
      "(layer 1 takes the 128 outputs of layer 0 and has 128 outputs)");

  SafetensorsFile g = readSafetensors(good);
  // The expected shapes come from the metadata: with hidden sizes 128 and 64, layer 1 should be
  // [64, 128], and with 128 alone it becomes the output layer, [3, 128].
  g.metadata["hidden_sizes"] = "128,64";
  expectRejected(g, "tensor 'layers.1.weight' has shape [128, 128], expected [64, 128]");

  SafetensorsFile h = readSafetensors(good);
  h.metadata["hidden_sizes"] = "128";
  expectRejected(h, "tensor 'layers.1.weight' has shape [128, 128], expected [3, 128]");

  SafetensorsFile i = readSafetensors(good);
  for (auto& [name, t] : i.tensors)
    if (name == "obs_mean") {
      t.shape = {62};
      t.data.resize(62);
    }
  expectRejected(i, "tensor 'obs_mean' has shape [62], expected [63]");
}

TEST_F(PolicyFiles, SizesThatDoNotMatchTheBehaviour) {
  expectRejected(bytes, "has observation size 63, but behaviour 'Rider' has 51 observations",
                 PolicyExpectation{"Rider", 51, 3});
  expectRejected(bytes, "has action size 3, but behaviour 'Rider' has 2 continuous actions",
                 PolicyExpectation{"Rider", 63, 2});
}

TEST_F(PolicyFiles, MetadataAndValuesAreChecked) {
  SafetensorsFile a = readSafetensors(good);
  a.metadata["activation"] = "gelu";
  expectRejected(a, "activation 'gelu'; expected 'tanh' or 'relu'");
  SafetensorsFile b = readSafetensors(good);
  b.metadata.erase("action_size");
  expectRejected(b, "has no 'action_size' in its __metadata__");
  SafetensorsFile c = readSafetensors(good);
  // Leading digits are not enough: the whole string has to be a number.
  c.metadata["observation_size"] = "63x";
  expectRejected(c, "observation_size '63x', not a positive integer");
  SafetensorsFile d = readSafetensors(good);
  for (auto& [name, t] : d.tensors)
    if (name == "layers.2.weight") t.data[5] = std::numeric_limits<float>::quiet_NaN();
  expectRejected(d, "non-finite value in tensor 'layers.2.weight' at index 5");
  SafetensorsFile e = readSafetensors(good);
  for (auto& [name, t] : e.tensors)
    if (name == "obs_var") t.data[2] = -1;
  expectRejected(e, "negative variance in tensor 'obs_var' at index 2");
  SafetensorsFile f = readSafetensors(good);
  std::erase_if(f.tensors, [](const auto& t) { return t.first == "layers.2.bias"; });
  expectRejected(f, "has no tensor 'layers.2.bias'");
  SafetensorsFile g = readSafetensors(good);
  g.metadata["format"] = "something-else";
  expectRejected(g, "has format 'something-else'");
}

TEST_F(PolicyFiles, ExtraTensorsAreIgnored) {
  SafetensorsFile f = readSafetensors(good);
  // Unknown names are accepted, but their entries are still checked: a later test has a tensor
  // with an unknown name refused. Two rows of 63 need the 126 values.
  f.add("critic.0.weight", {2, 63}, std::vector<float>(126, 0.5f));
  writeSafetensors(bad, f);
  EXPECT_NO_THROW(readPolicyFile(bad));
}

TEST_F(PolicyFiles, MissingFile) {
  try {
    readPolicyFile(tempPath("does-not-exist.safetensors"));
    FAIL();
  } catch (const PolicyFileError& e) {
    EXPECT_NE(std::string(e.what()).find("does-not-exist.safetensors': cannot be opened"), std::string::npos)
        << e.what();
  }
}

TEST_F(PolicyFiles, ABadFileLoadsNothingAndThePreviousPolicyStays) {
  World w;
  Probe& p = w.createObject("rider").addComponent<Probe>("Rider", 63, 3);
  w.flushPending();
  Academy& academy = Academy::Instance(w);
  // The academy supplies the expected sizes from the registered agent, 63 and 3, which is why the
  // flush comes first.
  auto loaded = academy.loadPolicy("Rider", good);
  ASSERT_EQ(academy.policy("Rider"), loaded);
  EXPECT_EQ(academy.resolvedKind(p), PolicyKind::Inference);
  w.step();
  const std::vector<float> before = p.received.at(0);

  // A file for another observation size, a truncated one and a damaged one: each is refused.
  writePolicyFile(bad, MlpPolicy::random(51, 3, {16}, Activation::Relu, 2));
  try {
    academy.loadPolicy("Rider", bad);
    FAIL();
  } catch (const PolicyFileError& e) {
    EXPECT_NE(std::string(e.what()).find("observation size 51, but behaviour 'Rider' has 63"),
              std::string::npos)
        << e.what();
  }
  writeBytes(bad, std::vector<uint8_t>(bytes.begin(), bytes.end() - 7));
  EXPECT_THROW(academy.loadPolicy("Rider", bad), PolicyFileError);
  EXPECT_EQ(academy.policy("Rider"), loaded);
  w.step();
  // The probe writes the same observations in each step, so equal actions point to the same
  // weights still being in use.
  EXPECT_EQ(p.received.at(1), before);  // still deciding with the good policy
}

TEST_F(PolicyFiles, HostileHeadersAreRefusedWithShortMessages) {
  Parts parts(bytes);
  const std::string longText(200'000, 'q');
  // A shape nested 53,000 levels deep once overflowed the stack while its message was built.
  std::string deep = R"({"obs_mean": {"dtype": "F32", "shape": )" + std::string(53'000, '[') +
                     std::string(53'000, ']') + R"(, "data_offsets": [0, 4]}})";
  Parts longDtype(bytes), longName(bytes), longShape(bytes), longMeta(bytes);
  longDtype.header["obs_mean"]["dtype"] = longText;
  longName.header[longText] = {{"dtype", "F16"}, {"shape", {1}}, {"data_offsets", {0, 2}}};
  // The message has to give the number of dimensions instead of listing them.
  longShape.header["obs_mean"]["shape"] = std::vector<int64_t>(100'000, 1);
  longMeta.header["__metadata__"]["activation"] = longText;
  const struct {
    std::vector<uint8_t> file;
    const char* fragment;
  } cases[] = {
      {Parts::assemble(deep, parts.data), "JSON nested more than 16 levels deep"},
      {Parts::assemble(R"({"a": [1, ")" + longText, parts.data), "not valid JSON"},
      {longDtype.bytes(), "tensor 'obs_mean' has dtype qqqq"},
      {longName.bytes(), "tensor 'qqqq"},
      {longShape.bytes(), "(100000 dimensions)"},
      {longMeta.bytes(), "has activation 'qqqq"},
  };
  for (const auto& c : cases) {
    writeBytes(bad, c.file);
    try {
      readPolicyFile(bad);
      ADD_FAILURE() << "accepted: " << c.fragment;
    } catch (const PolicyFileError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.fragment), std::string::npos) << what.substr(0, 300);
      // The inputs run to 200,000 characters, so the limit holds just if names, dtypes and parser
      // messages are shortened before they are quoted.
      EXPECT_LT(what.size(), 400u) << what.substr(0, 300);
    }
  }
}

TEST_F(PolicyFiles, AnEmptyTensorDoesNotHideAnOverlap) {
  Parts parts(bytes);
  const uint64_t w0 = parts.header["layers.0.weight"]["data_offsets"][0];
  // Ordered by start, the empty tensor sits between the other two: the weights start at w0, gap
  // starts and ends at w0 + 4, and obs_mean starts at w0 + 8. Comparing obs_mean with its
  // predecessor alone would find no overlap, though it lies inside the weights.
  parts.header["gap"] = {{"dtype", "F32"}, {"shape", {0}}, {"data_offsets", {w0 + 4, w0 + 4}}};
  parts.header["obs_mean"]["data_offsets"] = {w0 + 8, w0 + 8 + 63 * 4};
  expectRejected(parts.bytes(), "tensors 'layers.0.weight' and 'obs_mean' whose data_offsets overlap");
}

TEST_F(PolicyFiles, FoldersAndDevicesAreRefusedByNameAndNothingIsReadPastTheTensors) {
  const std::string dir = tempPath("a-folder");
  std::filesystem::create_directories(dir);
  const struct {
    std::string path;
    const char* fragment;
  } cases[] = {
      {dir, "is a directory"},
      {"/dev/zero", "is not a regular file"},
  };
  // Whole messages are compared here. The device would supply bytes without end, so it has to be
  // refused by its kind, before its contents are read.
  for (const auto& c : cases) {
    try {
      readPolicyFile(c.path);
      ADD_FAILURE() << c.path;
    } catch (const PolicyFileError& e) {
      EXPECT_EQ(std::string(e.what()), "policy file '" + c.path + "': " + c.fragment + ", not a policy file");
    }
  }
  try {
    writePolicyFile(dir, samplePolicy());
    ADD_FAILURE();
  } catch (const PolicyFileError& e) {
    EXPECT_EQ(std::string(e.what()), "policy file '" + dir + "': cannot be written: is a directory");
  }
  // Removes an empty directory and throws on one with contents, so the refused write must have
  // left nothing inside.
  std::filesystem::remove(dir);

  // A good policy followed by a gigabyte of (sparse) padding loads without holding the padding.
  writeBytes(bad, bytes);
  // Growing the file adds zeros that no tensor refers to. Reading is therefore expected to stop at
  // the end of the last tensor.
  std::filesystem::resize_file(bad, uint64_t(1) << 30);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_NO_THROW(readPolicyFile(bad));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // The peak is in KiB on Linux, so the limit is 100 MiB, about a tenth of the 1 GiB file; holding
  // it whole would exceed that.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "peak memory grew by this many KiB";
}
