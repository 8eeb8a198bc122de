#include <Shared/Base/CpuFeatures.h>

#include <gtest/gtest.h>

using Haxel::Implementation::CpuFeatures;

TEST(CpuFeaturesTest, AgreesWithTheCompilerRuntime)
{
	__builtin_cpu_init();
	const CpuFeatures& f = Haxel::Implementation::GetCpuFeatures();
	EXPECT_EQ(f.sse2, bool(__builtin_cpu_supports("sse2")));
	EXPECT_EQ(f.sse3, bool(__builtin_cpu_supports("sse3")));
	EXPECT_EQ(f.ssse3, bool(__builtin_cpu_supports("ssse3")));
	EXPECT_EQ(f.sse41, bool(__builtin_cpu_supports("sse4.1")));
	EXPECT_EQ(f.sse42, bool(__builtin_cpu_supports("sse4.2")));
	EXPECT_EQ(f.popcnt, bool(__builtin_cpu_supports("popcnt")));
	EXPECT_EQ(f.avx, bool(__builtin_cpu_supports("avx")));
	EXPECT_EQ(f.fma, bool(__builtin_cpu_supports("fma")));
	EXPECT_EQ(f.avx2, bool(__builtin_cpu_supports("avx2")));
	EXPECT_EQ(f.avx512f, bool(__builtin_cpu_supports("avx512f")));
	// The runtime reports BMI regardless of AVX; ours requires the AVX condition.
	EXPECT_EQ(f.bmi1, f.avx && bool(__builtin_cpu_supports("bmi")));
	EXPECT_EQ(f.bmi2, f.avx && bool(__builtin_cpu_supports("bmi2")));
	EXPECT_EQ(f.f16c, f.avx && bool(__builtin_cpu_supports("f16c")));
	EXPECT_EQ(f.lzcnt, bool(__builtin_cpu_supports("lzcnt")));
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
