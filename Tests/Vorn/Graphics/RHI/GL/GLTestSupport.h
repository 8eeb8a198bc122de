#pragma once

// What the OpenGL backend's tests share: a window with a current context and the capabilities of
// its device registered (`GLContextTest`; `changeDevice` for a device with changed capabilities), a
// program linked from two texts with its interface imported (`linkProgram`), a counter of the
// texture, buffer and program binds the state records exist to avoid (`GLCallCounter`), counters of
// any other entry points (`EntryPointCounter` with `CountedEntryPoint`, or `LoggedEntryPoint` to
// check the order and arguments of calls), and fixed answers to chosen queries for devices llvmpipe
// cannot pretend to be (`QueryAnswers`). GL tests read their results back from GL (direct-state
// queries, glReadPixels), never from the records they check.
//
// The counter and the answers replace libepoxy's entry points (process-wide function pointers)
// while they live. An entry point that has not been called yet holds epoxy's resolver, which
// resolves only while it is still in place and then calls through the entry point again: each
// entry point is therefore called once, harmlessly, before it is replaced.

#include "Vorn/Backends/SdlTestSupport.h"

#include <Support/TestSupport.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/ServiceLocator.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace GLTesting
{
	/**
		Mesa hands out program binaries only while its own shader cache is on, which the test run turns
		off for every other test. A test program of program binaries calls this while its statics are
		made, before any context exists: Mesa gets a cache folder of the program's own, removed at its
		end. Returns true, for the static that calls it.
	*/
	inline bool turnOnMesaShaderCache()
	{
		static const Testing::TempDir folder;
		::unsetenv("MESA_SHADER_CACHE_DISABLE");
		::setenv("MESA_SHADER_CACHE_DIR", folder.path().c_str(), 1);
		return true;
	}

	/** The names of the logged entry points in the order they were called (see LoggedEntryPoint). */
	inline std::vector<std::string>& callLog()
	{
		static std::vector<std::string> log;
		return log;
	}

	/**
		Passes every call of the entry point `*Slot` on to the driver, counting them, while installed.
		With a `Name`, each call also appends it to callLog() and keeps its arguments in `last`.
	*/
	template<auto* Slot, const char* Name, class Function = std::remove_pointer_t<std::remove_reference_t<decltype(*Slot)>>>
	struct EntryPoint;

	template<auto* Slot, const char* Name, class R, class... Args>
	struct EntryPoint<Slot, Name, R(Args...)>
	{
		using Pointer = R (*)(Args...);

		static inline Pointer original = nullptr;
		static inline int calls = 0;
		static inline std::tuple<std::decay_t<Args>...> last;

		static R call(Args... args)
		{
			calls++;
			if constexpr (Name != nullptr) {
				callLog().push_back(Name);
				last = std::tuple<std::decay_t<Args>...>(args...);
			}
			return original(args...);
		}

		/** The call itself, not counted: what a test does to look at GL. */
		static R uncounted(Args... args)
		{
			return (*Slot == &call ? original : *Slot)(args...);
		}

		static void install()
		{
			original = *Slot;
			*Slot = &call;
			calls = 0;
		}

		static void uninstall()
		{
			if (*Slot == &call) {
				*Slot = original;
			}
		}
	};

	/** Counts the calls of `*Slot`. */
	template<auto* Slot>
	using CountedEntryPoint = EntryPoint<Slot, nullptr>;

	/**
		Counts the calls of `*Slot`, logs them as `Name` and keeps the arguments of the last: what a
		test reads to check the order and the arguments of a backend's calls.
	*/
	template<auto* Slot, const char* Name>
	using LoggedEntryPoint = EntryPoint<Slot, Name>;

	/**
		Counts the calls of the entry points `Counted...` (EntryPoint types) while it lives. Each
		entry point must have been called once before (see the top of this file): `resolve` makes
		those calls, choosing arguments that change nothing. One at a time per entry point.
	*/
	template<class... Counted>
	class EntryPointCounter
	{
	public:
		template<class Resolve>
		explicit EntryPointCounter(Resolve&& resolve)
		{
			resolve();
			while (glGetError() != GL_NO_ERROR) {
			}
			(Counted::install(), ...);
			callLog().clear();
		}

		~EntryPointCounter()
		{
			(Counted::uninstall(), ...);
		}

		EntryPointCounter(const EntryPointCounter&) = delete;
		EntryPointCounter& operator=(const EntryPointCounter&) = delete;

		/** Starts every count (and the call log) from 0 again. */
		void reset()
		{
			((Counted::calls = 0), ...);
			callLog().clear();
		}
	};

	using BindTextureCalls = CountedEntryPoint<&epoxy_glBindTexture>;
	using ActiveTextureCalls = CountedEntryPoint<&epoxy_glActiveTexture>;
	using TexParameteriCalls = CountedEntryPoint<&epoxy_glTexParameteri>;
	using BindBufferCalls = CountedEntryPoint<&epoxy_glBindBuffer>;
	using BindBufferRangeCalls = CountedEntryPoint<&epoxy_glBindBufferRange>;
	using UseProgramCalls = CountedEntryPoint<&epoxy_glUseProgram>;

	/**
		Counts the calls that the state records of textures, buffers and programs exist to avoid,
		from construction on; one at a time.
	*/
	class GLCallCounter
		: public EntryPointCounter<BindTextureCalls, ActiveTextureCalls, TexParameteriCalls, BindBufferCalls, BindBufferRangeCalls, UseProgramCalls>
	{
	public:
		GLCallCounter() : EntryPointCounter(&resolve) {}

		int bindTexture() const { return BindTextureCalls::calls; }
		int activeTexture() const { return ActiveTextureCalls::calls; }
		int texParameteri() const { return TexParameteriCalls::calls; }
		int bindBuffer() const { return BindBufferCalls::calls; }
		int bindBufferRange() const { return BindBufferRangeCalls::calls; }
		int useProgram() const { return UseProgramCalls::calls; }

	private:
		/** Calls that change nothing, to resolve the entry points (see the top of this file). */
		static void resolve()
		{
			GLint value = 0;
			glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
			glActiveTexture(GLenum(value));
			glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
			glBindTexture(GL_TEXTURE_2D, GLuint(value));
			glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
			glBindBuffer(GL_ARRAY_BUFFER, GLuint(value));
			glGetIntegerv(GL_CURRENT_PROGRAM, &value);
			glUseProgram(GLuint(value));
			glTexParameteri(0, 0, 0);
			glBindBufferRange(0, 0, 0, 0, 0);
		}
	};

	/**
		Answers chosen integer and string queries with fixed values while it lives, every other one
		from the driver: a device with other limits, version texts or extensions than llvmpipe's.
		One at a time.
	*/
	class QueryAnswers
	{
	public:
		QueryAnswers()
		{
			// Resolve the three entry points first (see the top of this file).
			GLint value = 0;
			epoxy_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
			(void)epoxy_glGetString(GL_VERSION);
			(void)epoxy_glGetStringi(GL_EXTENSIONS, 0);
			_getIntegerv = epoxy_glGetIntegerv;
			_getString = epoxy_glGetString;
			_getStringi = epoxy_glGetStringi;
			epoxy_glGetIntegerv = &getIntegerv;
			epoxy_glGetString = &getString;
			epoxy_glGetStringi = &getStringi;
			state() = State{};
		}

		~QueryAnswers()
		{
			epoxy_glGetIntegerv = _getIntegerv;
			epoxy_glGetString = _getString;
			epoxy_glGetStringi = _getStringi;
		}

		QueryAnswers(const QueryAnswers&) = delete;
		QueryAnswers& operator=(const QueryAnswers&) = delete;

		/** glGetIntegerv(`name`) writes `values`. */
		void setIntegers(GLenum name, std::vector<GLint> values) { state().integers[name] = std::move(values); }
		/** glGetIntegerv(`name`) writes nothing and raises GL_INVALID_ENUM, as for a query the driver does not know. */
		void setUnknown(GLenum name) { state().integers[name] = {}; }
		/** glGetString(`name`) returns `text`. */
		void setString(GLenum name, std::string text) { state().strings[name] = std::move(text); }
		/** The device offers exactly these extensions. */
		void setExtensions(std::vector<std::string> names)
		{
			state().extensions = std::move(names);
			state().integers[GL_NUM_EXTENSIONS] = {GLint(state().extensions.size())};
			state().hasExtensions = true;
		}

	private:
		struct State
		{
			std::map<GLenum, std::vector<GLint>> integers;
			std::map<GLenum, std::string> strings;
			std::vector<std::string> extensions;
			bool hasExtensions = false;
		};

		static State& state()
		{
			static State answers;
			return answers;
		}

		static inline PFNGLGETINTEGERVPROC _getIntegerv = nullptr;
		static inline PFNGLGETSTRINGPROC _getString = nullptr;
		static inline PFNGLGETSTRINGIPROC _getStringi = nullptr;

		static void getIntegerv(GLenum name, GLint* data)
		{
			const auto found = state().integers.find(name);
			if (found == state().integers.end()) {
				_getIntegerv(name, data);
				return;
			}
			if (found->second.empty()) {
				GLint ignored = 0;
				_getIntegerv(0, &ignored);
				return;
			}
			for (std::size_t i = 0; i < found->second.size(); i++) {
				data[i] = found->second[i];
			}
		}

		static const GLubyte* getString(GLenum name)
		{
			const auto found = state().strings.find(name);
			return (found != state().strings.end() ? reinterpret_cast<const GLubyte*>(found->second.c_str()) : _getString(name));
		}

		static const GLubyte* getStringi(GLenum name, GLuint index)
		{
			if (name != GL_EXTENSIONS || !state().hasExtensions) {
				return _getStringi(name, index);
			}
			return (index < state().extensions.size() ? reinterpret_cast<const GLubyte*>(state().extensions[index].c_str()) : nullptr);
		}
	};

	/** The capabilities of another record, with changes: a device that lacks what llvmpipe has. */
	class EditedDevice final : public Vorn::RHI::RhiCapabilitiesBase
	{
	public:
		explicit EditedDevice(const Vorn::RHI::RhiCapabilitiesBase& device)
		{
			for (std::int32_t i = 0; i < 3; i++) {
				_version[i] = device.GetVersion(VersionPart(i));
			}
			_infoStrings = device.GetInfoStrings();
			for (std::int32_t i = 0; i < std::int32_t(IntValues::Count); i++) {
				_intValues[i] = device.GetValue(IntValues(i));
			}
			for (std::int32_t i = 0; i < _intValues[std::int32_t(IntValues::NumProgramBinaryFormats)]; i++) {
				_programBinaryFormats[i] = device.GetArrayValue(ArrayValue::ProgramBinaryFormats, std::uint32_t(i));
			}
			for (std::int32_t i = 0; i < std::int32_t(Extension::Count); i++) {
				_extensions[i] = device.HasExtension(Extension(i));
			}
		}

		EditedDevice& with(Extension extension, bool offered)
		{
			_extensions[std::int32_t(extension)] = offered;
			return *this;
		}
		EditedDevice& with(IntValues index, std::int32_t value)
		{
			_intValues[std::int32_t(index)] = value;
			return *this;
		}
	};

	/**
		Links `vertex` and `fragment` (texts without a #version line) into a fresh `program` and imports
		its interface from `reflection`, or from GL when that is null. False when it does not link.
	*/
	inline bool linkProgram(Vorn::RHI::GL::GLShaderProgram& program, const char* vertex, const char* fragment,
		const ShaderCompiler::ProgramVariant* reflection = nullptr,
		Vorn::RHI::GL::GLShaderProgram::Introspection introspection = Vorn::RHI::GL::GLShaderProgram::Introspection::Enabled)
	{
		using Vorn::RHI::GL::GLShaderProgram;
		program.Reset();
		const Haxel::Containers::StringView vertexText(vertex);
		const Haxel::Containers::StringView fragmentText(fragment);
		if (!program.AttachShaderFromStrings(GLShaderProgram::ShaderType::Vertex, &vertexText, 1)
			|| !program.AttachShaderFromStrings(GLShaderProgram::ShaderType::Fragment, &fragmentText, 1)) {
			return false;
		}
		program.SetReflection(reflection);
		program.Link();
		program.SetIntrospection(introspection);
		if (!program.CheckLinking()) {
			return false;
		}
		program.DeleteAttachedShaders();
		program.ImportReflection();
		return true;
	}

	/**
		A window with a current OpenGL 3.3 core context and its device's capabilities registered, as
		start-up leaves them; the capabilities are unregistered and the window closed at the end.
	*/
	class GLContextTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			SdlTesting::useX11();
			_device = SdlTesting::makeWindow(64, 64);
			ASSERT_TRUE(_device->isValid());
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(Vorn::RHI::CreateRhiCapabilities());
			forgetDeviceLimits();
		}

		void TearDown() override
		{
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(nullptr);
			forgetDeviceLimits();
			_device.reset();
		}

		/** Registers the device's capabilities with `edit` applied in place of its own. */
		template<class Edit>
		static void changeDevice(Edit&& edit)
		{
			auto device = std::make_unique<EditedDevice>(Vorn::ServiceLocator::Get().GetRhiCapabilities());
			edit(*device);
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(std::move(device));
			forgetDeviceLimits();
		}

		/** The limits GL objects read once from the capabilities are read again from the device now registered. */
		static void forgetDeviceLimits()
		{
			Vorn::RHI::GL::GLUniformBlock::ResetOffsetAlignment();
			Vorn::RHI::GL::GLVertexFormat::Attribute::ResetMaxVertexAttribStride();
		}

		/** Drains the error flag; true when no error was pending. */
		static bool noGLError()
		{
			bool none = true;
			while (glGetError() != GL_NO_ERROR) {
				none = false;
			}
			return none;
		}

	private:
		std::unique_ptr<Vorn::Backends::SdlGfxDevice> _device;
	};
}
