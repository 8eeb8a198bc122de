#include <Shared/Base/CpuFeatures.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

using Haxel::Implementation::CpuFeatures;

namespace
{
	/** The processor flags the kernel reports for the first processor. */
	std::set<std::string> kernelFlags()
	{
		std::ifstream cpuinfo("/proc/cpuinfo");
		std::string line;
		while (std::getline(cpuinfo, line)) {
			if (line.rfind("flags", 0) == 0) {
				std::istringstream words(line.substr(line.find(':') + 1));
				return std::set<std::string>(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
			}
		}
		return {};
	}
}

// The kernel's report is the reference: it reads the same cpuid bits and, like our detection, drops
// AVX and AVX-512 when the system does not save their registers. (The compilers' own feature
// builtins know different sets of names, so they cannot serve every compiler alike.)
TEST(CpuFeaturesTest, AgreesWithTheKernel)
{
	const std::set<std::string> flags = kernelFlags();
	ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
	const auto has = [&](const char* name) { return flags.count(name) != 0; };

	const CpuFeatures& f = Haxel::Implementation::GetCpuFeatures();
	const struct
	{
		const char* kernelName;
		bool detected;
	} cases[] = {
		{"sse2", f.sse2}, {"pni", f.sse3}, {"ssse3", f.ssse3}, {"sse4_1", f.sse41}, {"sse4_2", f.sse42}, {"popcnt", f.popcnt},
		{"avx", f.avx}, {"fma", f.fma}, {"avx2", f.avx2}, {"avx512f", f.avx512f},
		// LZCNT is what the kernel calls "abm" (advanced bit manipulation).
		{"abm", f.lzcnt},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(c.detected, has(c.kernelName)) << c.kernelName;
	}
	// The kernel reports these regardless of AVX; ours requires AVX for them.
	EXPECT_EQ(f.bmi1, f.avx && has("bmi1"));
	EXPECT_EQ(f.bmi2, f.avx && has("bmi2"));
	EXPECT_EQ(f.f16c, f.avx && has("f16c"));
	// Every x86-64 processor has SSE2.
	EXPECT_TRUE(f.sse2);
}

TEST(CpuFeaturesTest, DetectionIsStable)
{
	const CpuFeatures fresh = Haxel::Implementation::DetectCpuFeatures();
	const CpuFeatures& cached = Haxel::Implementation::GetCpuFeatures();
	EXPECT_EQ(&cached, &Haxel::Implementation::GetCpuFeatures());
	EXPECT_EQ(fresh.avx2, cached.avx2);
	EXPECT_EQ(fresh.bmi1, cached.bmi1);
	EXPECT_EQ(fresh.lzcnt, cached.lzcnt);
	EXPECT_EQ(fresh.f16c, cached.f16c);
	// Dependent features never appear without their base.
	if (fresh.avx2 || fresh.fma || fresh.f16c) {
		EXPECT_TRUE(fresh.avx);
	}
}
