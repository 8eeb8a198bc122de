/*
 * Tests the cache that keeps linked OpenGL program binaries on disk, with one folder per device
 * and one file per program name. The fixture starts the render resources on a temporary folder,
 * then takes each engine program from the cache or compiles and saves it, so the number of
 * compilations shows whether the cache worked. Expected folder and file names are computed here
 * from the hashes, independently of the cache's own paths. The tests then damage files, change
 * versions and device strings, prune, and switch the cache off.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/BinaryShaderCache.h>
#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Shared/IO/FileSystem.h>
#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <xxhash.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using RHI::GL::GLShaderProgram;
using Extension = RHI::RhiCapabilitiesBase::Extension;

namespace
{
	// A static initialiser, so the call is made before any test creates its context.
	const bool MesaCacheOn = GLTesting::EnableMesaShaderCache();

	using CompileShaderCalls = GLTesting::CountedEntryPoint<&epoxy_glCompileShader>;

	/** The version the render resources store their built-in programs under. */
	constexpr std::uint64_t EngineVersion = 13;

	// Sixteen lower-case digits padded with zeros, the form of the cache's folder and file names:
	// 0x1f gives 000000000000001f. The array has a 17th place for the terminator.
	std::string hex16(std::uint64_t value)
	{
		char text[17];
		std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
		return text;
	}

	// The bare names in a folder, sorted because a directory is listed in no fixed order and the
	// tests compare whole lists.
	std::vector<std::string> entriesOf(const std::string& folder)
	{
		std::vector<std::string> names;
		for (Haxel::Containers::StringView entry : Haxel::IO::FileSystem::Directory(Testing::view(folder))) {
			names.push_back(Testing::str(Haxel::IO::FileSystem::GetFileName(entry)));
		}
		std::sort(names.begin(), names.end());
		return names;
	}

	// Needs a device that can return program binaries; if it can't, the assertion in SetUp() fails
	// and the test body does not run.
	class BinaryShaderCacheTest : public GLTesting::GLContextTest
	{
	protected:
		void SetUp() override
		{
			// The base class comes first: the capabilities queried on the next line describe its
			// context.
			GLTesting::GLContextTest::SetUp();
			ASSERT_TRUE(ServiceLocator::Get().GetRhiCapabilities().HasExtension(Extension::ArbGetProgramBinary));
		}

		void TearDown() override
		{
			// The render resources hold device objects, so they go before the base class takes its
			// own part down.
			RenderResources::Dispose();
			GLTesting::GLContextTest::TearDown();
		}

		/**
			A start of the program with `path` as its shader-cache folder: the render resources make the
			cache before any program, so that programs keep their binaries for it.
		*/
		static BinaryShaderCache& start(const std::string& path)
		{
			// Drops the resources of an earlier start in the same test. The returned cache belongs
			// to the render resources, so a reference from one start must not be used after the
			// next.
			RenderResources::Dispose();
			RenderResources::CreateMinimal(Testing::view(path), false, true, 1024, 256, 16);
			return *RenderResources::GetBinaryShaderCache();
		}

		/**
			Every engine program the way start-up gets it: from the cache when it can, otherwise
			compiled from its record and saved. Returns how many were compiled.
		*/
		static int loadEnginePrograms(BinaryShaderCache& cache, std::vector<std::unique_ptr<Shader>>& shaders)
		{
			int compiled = 0;
			// The list is filled in the order of EnginePrograms, so that callers can match shader
			// i with entry i.
			shaders.clear();
			for (const ShaderCompiler::Program& entry : ShaderCompiler::EnginePrograms) {
				auto shader = std::make_unique<Shader>(entry);
				GLShaderProgram& program = *shader->GetShaderProgram();
				// The batched programs are told by their name alone. They take another
				// introspection mode and a batch size of 64; for the others 0 is passed.
				const bool batched = std::strstr(entry.name, "Batched") != nullptr;
				const auto introspection = (batched ? GLShaderProgram::Introspection::NoUniformsInBlocks : GLShaderProgram::Introspection::Enabled);
				program.Reset();
				// Has to come after Reset() and before the load: the file supplies the binary,
				// while the uniforms and blocks are taken from this record.
				program.SetReflection(&entry.variants[0]);
				// A miss leaves the program to be compiled, and saving it at once makes the next
				// call a hit.
				if (!cache.LoadFromCache(entry.name, EngineVersion, &program, introspection)) {
					compiled++;
					EXPECT_TRUE(shader->LoadFromRecord(entry.name, Shader::Introspection(introspection), entry.variants[0], batched ? 64 : 0));
					cache.SaveToCache(entry.name, EngineVersion, &program);
				}
				// Both ways must end in the same state, so that a caller can't tell a cached
				// program from a compiled one.
				EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::LinkedWithIntrospection) << entry.name;
				shaders.push_back(std::move(shader));
			}
			return compiled;
		}

		// The hash of the version text seeds the hash of the renderer's name, so a change in
		// either one leads to another folder.
		std::string deviceFolder(const std::string& root) const
		{
			const auto& info = ServiceLocator::Get().GetRhiCapabilities().GetInfoStrings();
			const std::uint64_t seed = XXH3_64bits(info.apiVersion, std::strlen(info.apiVersion));
			return root + "/" + hex16(XXH3_64bits_withSeed(info.renderer, std::strlen(info.renderer), seed));
		}

		// The file name is the unseeded hash of the program's name. Neither the version nor the
		// device is part of it, so saving a name again replaces its file.
		static std::string fileOf(const std::string& folder, const char* name)
		{
			return folder + "/" + hex16(XXH3_64bits(name, std::strlen(name))) + ".shader";
		}
	};

	// The first run finds an empty folder and must compile all eight programs; the second one, on
	// the same folder, must not compile a single shader.
	TEST_F(BinaryShaderCacheTest, AColdRunStoresEveryProgramAndAWarmRunCompilesNothing)
	{
		Testing::TempDir root;
		BinaryShaderCache& cache = start(root.path() + "/Shaders");
		ASSERT_TRUE(cache.IsAvailable());
		const std::string folder = deviceFolder(root.path() + "/Shaders");
		EXPECT_EQ(Testing::str(cache.GetCachePath()), folder);

		std::vector<std::unique_ptr<Shader>> shaders;
		// The folder is new, so each of the eight engine programs misses.
		EXPECT_EQ(loadEnginePrograms(cache, shaders), 8);
		std::vector<std::string> expected;
		for (const ShaderCompiler::Program& entry : ShaderCompiler::EnginePrograms) {
			expected.push_back(Testing::str(Haxel::IO::FileSystem::GetFileName(Testing::view(fileOf(folder, entry.name)))));
		}
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(entriesOf(folder), expected);
		// Block sizes of the compiled programs, kept because the shaders themselves are released
		// before the warm start.
		std::vector<std::int32_t> coldSizes;
		for (auto& shader : shaders) {
			coldSizes.push_back(shader->GetShaderProgram()->GetUniformBlocksSize());
		}

		// A later start on the same device.
		shaders.clear();
		// This start replaces the render resources, so `cache` is not used from here on.
		BinaryShaderCache& warm = start(root.path() + "/Shaders");
		// Counts calls of glCompileShader during the warm load only. It backs up the returned 0,
		// which merely says that the cache reported hits.
		CompileShaderCalls::install();
		EXPECT_EQ(loadEnginePrograms(warm, shaders), 0);
		EXPECT_EQ(CompileShaderCalls::calls, 0);
		CompileShaderCalls::uninstall();
		for (std::size_t i = 0; i < shaders.size(); i++) {
			const GLShaderProgram& program = *shaders[i]->GetShaderProgram();
			// The interface comes from the records, the batch size from the file.
			EXPECT_EQ(program.GetUniformBlocksSize(), coldSizes[i]);
			// The warm load did not pass the 64 anywhere, so it must have been stored with the
			// binary.
			EXPECT_EQ(program.GetBatchSize(), std::strstr(ShaderCompiler::EnginePrograms[i].name, "Batched") != nullptr ? 64 : 0);
			EXPECT_FALSE(program.GetUniforms().empty());
		}
		EXPECT_TRUE(noGLError());
	}

	// Damages the file of one program in five ways. Each time the cache must log the problem,
	// refuse the file and let the program be compiled and saved anew.
	TEST_F(BinaryShaderCacheTest, ADamagedFileFallsBackToCompilingAndIsReplaced)
	{
		Testing::TempDir root;
		BinaryShaderCache& cache = start(root.path());
		std::vector<std::unique_ptr<Shader>> shaders;
		ASSERT_EQ(loadEnginePrograms(cache, shaders), 8);
		const std::string sprite = fileOf(deviceFolder(root.path()), "DefaultSprite");
		const std::string good = Testing::ReadFile(sprite);
		// The cases below cut the file at 20 bytes and change byte 9, so a shorter file would not
		// test what they say.
		ASSERT_GT(good.size(), 21u);

		// The level tells how far the reading got: a header that is refused gives a warning, data
		// that can't be read after a good header gives an assertion.
		struct Case
		{
			const char* what;
			std::string contents;
			TraceLevel level;
			const char* message;
		};
		std::string badSignature = good;
		badSignature[0] = 'X';
		std::string badFormat = good;
		// Byte 9 belongs to the format version, behind the signature, so the file passes the first
		// check and fails the second.
		badFormat[9] = 0x20;
		std::string badData = good;
		// Only the second half is overwritten. The header stays whole, and the damage shows when
		// the data is read.
		for (std::size_t i = badData.size() / 2; i < badData.size(); i++) {
			badData[i] = char(0xFF);
		}
		const Case cases[] = {
			{"truncated to 20 bytes", good.substr(0, 20), TraceLevel::Warning, "Invalid .shader file"},
			{"truncated in the binary", good.substr(0, good.size() / 2), TraceLevel::Assert, "Failed to read binary shader data"},
			{"another signature", badSignature, TraceLevel::Warning, "Invalid .shader file"},
			{"another format version", badFormat, TraceLevel::Warning, "Unsupported .shader file version"},
			{"damaged compressed data", badData, TraceLevel::Assert, "Failed to read binary shader data"},
		};
		for (const Case& test : cases) {
			SCOPED_TRACE(test.what);
			// The case before left a good file behind, so each one starts from its own contents
			// and not from earlier damage.
			ASSERT_TRUE(Testing::WriteFile(sprite, test.contents));
			Testing::LogCapture log;
			// Only the damaged program is compiled; the other seven still come from their files.
			EXPECT_EQ(loadEnginePrograms(cache, shaders), 1);
			EXPECT_TRUE(log.contains(test.level, test.message));
			// Compiled again and saved over the damaged file: the next load takes it.
			EXPECT_EQ(loadEnginePrograms(cache, shaders), 0);
		}
	}

	// The version is stored inside the file and does not change its name. Asking for another one
	// therefore finds the file, refuses it without a complaint, and a later save replaces it.
	TEST_F(BinaryShaderCacheTest, AnotherVersionIsAQuietMissAndIsOverwritten)
	{
		Testing::TempDir root;
		BinaryShaderCache& cache = start(root.path());
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultBatchedSprites);
		Shader shader(entry);
		GLShaderProgram& program = *shader.GetShaderProgram();
		ASSERT_TRUE(shader.LoadFromRecord(entry.name, Shader::Introspection::NoUniformsInBlocks, entry.variants[0], -1));
		cache.SaveToCache(entry.name, 15, &program);

		Testing::LogCapture log;
		// Counts everything at warning level or worse since the capture began, so a second check
		// covers the first load as well.
		auto complaints = [&log] { return log.count(TraceLevel::Warning) + log.count(TraceLevel::Error) + log.count(TraceLevel::Assert); };
		// The program was linked by the compilation above; it is reset so that the load can't lean
		// on that state.
		program.Reset();
		program.SetReflection(&entry.variants[0]);
		EXPECT_FALSE(cache.LoadFromCache(entry.name, 14, &program, GLShaderProgram::Introspection::NoUniformsInBlocks));
		EXPECT_EQ(complaints(), 0u);

		// A missing file is an ordinary miss too: every first start has one per program.
		EXPECT_FALSE(cache.LoadFromCache("NeverSaved", 15, &program, GLShaderProgram::Introspection::Enabled));
		EXPECT_EQ(complaints(), 0u);

		// The batch size -1 survives the file, and comes from it rather than from the program.
		program.SetBatchSize(7);
		EXPECT_TRUE(cache.LoadFromCache(entry.name, 15, &program, GLShaderProgram::Introspection::NoUniformsInBlocks));
		// The 7 set just before the load is gone, replaced by the -1 that was stored when the
		// program was saved.
		EXPECT_EQ(program.GetBatchSize(), -1);
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::LinkedWithIntrospection);
		ASSERT_EQ(program.GetUniformBlocks().size(), 1u);
		EXPECT_GE(program.GetUniformBlocks()[0].GetSize(), 65520);

		// Saved again under the new version, the old entry is replaced.
		cache.SaveToCache(entry.name, 14, &program);
		program.Reset();
		program.SetReflection(&entry.variants[0]);
		EXPECT_TRUE(cache.LoadFromCache(entry.name, 14, &program, GLShaderProgram::Introspection::NoUniformsInBlocks));
		// There is one file per name, so saving version 14 left nothing of version 15.
		EXPECT_FALSE(cache.LoadFromCache(entry.name, 15, &program, GLShaderProgram::Introspection::NoUniformsInBlocks));
	}

	// A program that was not linked has no binary to store, and an empty or null name has no file.
	// Saving must write nothing, and loading under such a name must simply return false.
	TEST_F(BinaryShaderCacheTest, AnUnlinkedProgramIsNotSaved)
	{
		Testing::TempDir root;
		BinaryShaderCache& cache = start(root.path());
		GLShaderProgram program;
		cache.SaveToCache("Unlinked", 13, &program);
		cache.SaveToCache("", 13, &program);
		cache.SaveToCache(nullptr, 13, &program);
		EXPECT_TRUE(entriesOf(Testing::str(cache.GetCachePath())).empty());
		EXPECT_FALSE(cache.LoadFromCache("", 13, &program, GLShaderProgram::Introspection::Enabled));
		EXPECT_FALSE(cache.LoadFromCache(nullptr, 13, &program, GLShaderProgram::Introspection::Enabled));
		EXPECT_TRUE(noGLError());
	}

	TEST_F(BinaryShaderCacheTest, TheDeviceFolderDependsOnTheRendererAndTheVersionText)
	{
		Testing::TempDir root;
		const auto& info = ServiceLocator::Get().GetRhiCapabilities().GetInfoStrings();
		// Copied, because new capabilities are registered below and `info` refers to the strings
		// of the present ones.
		const std::string renderer = info.renderer;
		const std::string version = info.apiVersion;
		BinaryShaderCache first(Testing::view(root.path()));
		EXPECT_EQ(first.GetDeviceHash(), XXH3_64bits_withSeed(renderer.data(), renderer.size(), XXH3_64bits(version.data(), version.size())));
		// The file of a name depends on its bytes alone.
		EXPECT_EQ(Testing::str(first.GetCachedShaderPath("DefaultSprite")), fileOf(Testing::str(first.GetCachePath()), "DefaultSprite"));

		{
			// The inner block limits the changed answers to the checks that need them.
			GLTesting::QueryAnswers answers;
			answers.setString(GL_VENDOR, "Another Vendor");
			// The capabilities are created again after each changed answer, so that the next cache
			// is built from the new strings.
			ServiceLocator::Get().RegisterRhiCapabilities(RHI::CreateRhiCapabilities());
			const BinaryShaderCache sameDevice(Testing::view(root.path()));
			// The vendor's name is not part of the hash, so this cache shares the first one's
			// folder.
			EXPECT_EQ(sameDevice.GetDeviceHash(), first.GetDeviceHash());

			answers.setString(GL_VERSION, version + " (updated)");
			ServiceLocator::Get().RegisterRhiCapabilities(RHI::CreateRhiCapabilities());
			BinaryShaderCache updated(Testing::view(root.path()));
			EXPECT_NE(updated.GetDeviceHash(), first.GetDeviceHash());
			// Three caches were made but only two folders: the one shared by the first two and the
			// one for the updated version text.
			EXPECT_EQ(entriesOf(root.path()).size(), 2u);
			// The next prune removes the old device's folder.
			EXPECT_EQ(updated.Prune(), 1u);
			EXPECT_EQ(entriesOf(root.path()), std::vector<std::string>{Testing::str(Haxel::IO::FileSystem::GetFileName(updated.GetCachePath()))});
		}
	}

	// Pruning removes other folders with their contents and loose .shader files, whatever the case
	// of the extension. The device's own folder, files of other kinds and links stay.
	TEST_F(BinaryShaderCacheTest, PruneKeepsOnlyTheDeviceFolderAndOtherFiles)
	{
		Testing::TempDir root;
		BinaryShaderCache& cache = start(root.path());
		const std::string own = Testing::str(cache.GetCachePath());
		ASSERT_TRUE(Testing::WriteFile(own + "/kept.shader", "x"));
		ASSERT_EQ(::mkdir((root.path() + "/0123456789abcdef").c_str(), 0755), 0);
		ASSERT_EQ(::mkdir((root.path() + "/other").c_str(), 0755), 0);
		// A folder within a folder, so that the removal has to go deeper than one level.
		ASSERT_EQ(::mkdir((root.path() + "/other/nested").c_str(), 0755), 0);
		ASSERT_TRUE(Testing::WriteFile(root.path() + "/other/nested/a.shader", "x"));
		ASSERT_TRUE(Testing::WriteFile(root.path() + "/stray.shader", "x"));
		ASSERT_TRUE(Testing::WriteFile(root.path() + "/STRAY.SHADER", "x"));
		ASSERT_TRUE(Testing::WriteFile(root.path() + "/notes.txt", "x"));
		// A link to a folder elsewhere is not a folder of the cache: neither it nor its target is removed.
		Testing::TempDir elsewhere;
		ASSERT_TRUE(Testing::WriteFile(elsewhere.path() + "/precious.shader", "x"));
		ASSERT_EQ(::symlink(elsewhere.path().c_str(), (root.path() + "/link").c_str()), 0);

		// The result counts the two removed folders, 0123456789abcdef and other; the two loose
		// .shader files are gone as well but not counted.
		EXPECT_EQ(cache.Prune(), 2u);
		const std::string ownName = Testing::str(Haxel::IO::FileSystem::GetFileName(Testing::view(own)));
		std::vector<std::string> expected{ownName, "link", "notes.txt"};
		// The own folder is named by a hash that differs between devices, so its place in the
		// sorted list isn't known beforehand.
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(entriesOf(root.path()), expected);
		EXPECT_TRUE(Testing::PathExists(own + "/kept.shader"));
		EXPECT_TRUE(Testing::PathExists(elsewhere.path() + "/precious.shader"));
	}

	// Three reasons for the cache to be off: no folder given, no program binaries on the device,
	// and a folder that can't be created.
	TEST_F(BinaryShaderCacheTest, IsOffWithoutAFolderOrProgramBinaries)
	{
		Testing::LogCapture log;
		const BinaryShaderCache noFolder("");
		EXPECT_FALSE(noFolder.IsAvailable());
		EXPECT_TRUE(noFolder.GetCachePath().empty());
		EXPECT_EQ(noFolder.GetDeviceHash(), 0u);
		// An empty path is a normal way to run without a cache, so nothing is logged, whereas the
		// unsupported extension below gives a warning.
		EXPECT_EQ(log.records().size(), 0u);

		Testing::TempDir root;
		changeDevice([](GLTesting::EditedDevice& device) { device.with(Extension::ArbGetProgramBinary, false); });
		BinaryShaderCache noBinaries(Testing::view(root.path()));
		EXPECT_FALSE(noBinaries.IsAvailable());
		EXPECT_TRUE(noBinaries.GetCachePath().empty());
		EXPECT_EQ(noBinaries.GetDeviceHash(), 0u);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "GL_ARB_get_program_binary extensions not supported, binary shader cache is disabled"));
		// Without its own folder the cache must not touch the root: nothing is pruned and nothing
		// is created there.
		EXPECT_EQ(noBinaries.Prune(), 0u);
		EXPECT_TRUE(entriesOf(root.path()).empty());

		// A folder that cannot be made leaves the cache off.
		ServiceLocator::Get().RegisterRhiCapabilities(RHI::CreateRhiCapabilities());
		// The extension is available again, so only the path can fail: a plain file stands where
		// the cache needs a folder.
		ASSERT_TRUE(Testing::WriteFile(root.path() + "/file", "x"));
		const BinaryShaderCache blocked(Testing::view(root.path() + "/file"));
		EXPECT_FALSE(blocked.IsAvailable());
	}

	// Asks OpenGL itself whether a freshly linked program was told to keep its binary, once with
	// the cache on and once with it off.
	TEST_F(BinaryShaderCacheTest, ProgramsKeepTheirBinariesOnlyWhileTheCacheIsAvailable)
	{
		Testing::TempDir root;
		RenderResources::CreateMinimal(Testing::view(root.path()), false, true, 1024, 256, 16);
		ASSERT_TRUE(RenderResources::GetBinaryShaderCache()->IsAvailable());
		// The hint takes effect when the program links.
		auto retrievable = [] {
			// Each call links a new program, so the answer reflects the cache that exists at that
			// moment.
			const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite);
			Shader shader(entry);
			EXPECT_TRUE(shader.LoadFromRecord(entry.name, Shader::Introspection::Enabled, entry.variants[0], 0));
			GLint hint = GL_FALSE;
			glGetProgramiv(shader.GetShaderProgram()->GetGLHandle(), GL_PROGRAM_BINARY_RETRIEVABLE_HINT, &hint);
			return hint;
		};
		EXPECT_EQ(retrievable(), GL_TRUE);
		RenderResources::Dispose();
		// The empty path gives render resources whose cache is unavailable, and programs linked
		// from now on must not carry the hint.
		RenderResources::CreateMinimal("", false, true, 1024, 256, 16);
		EXPECT_EQ(retrievable(), GL_FALSE);
		RenderResources::Dispose();
	}
}
