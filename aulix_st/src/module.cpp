// The aulix_st library; its interface arrives with its own code.
namespace {
[[maybe_unused]] const char kModuleName[] = "aulix_st";
}
