// The OpenGL build's marks: one GL_TIMESTAMP query each, read with a wait after the frame.

#include "../PassTiming.h"

#include <epoxy/gl.h>

namespace Benchmarks::PassTiming
{
	namespace
	{
		GLuint queries[MaxMarks] = {};
		bool made = false;
		std::uint32_t marks = 0;
	}

	void Mark()
	{
		// Made on the first mark, when a GL context must be current, and again on the first mark
		// after Dispose().
		if (!made) {
			glGenQueries(GLsizei(MaxMarks), queries);
			made = true;
		}
		if (marks < MaxMarks) {
			glQueryCounter(queries[marks++], GL_TIMESTAMP);
		}
	}

	bool Read(std::vector<double>& nanoseconds)
	{
		const std::uint32_t count = marks;
		// Reset before the early return, so a lone mark is not carried into the next frame.
		marks = 0;
		nanoseconds.clear();
		if (count < 2) {
			return false;
		}
		GLuint64 first = 0;
		for (std::uint32_t i = 0; i < count; i++) {
			GLuint64 value = 0;
			glGetQueryObjectui64v(queries[i], GL_QUERY_RESULT, &value);
			if (i == 0) {
				first = value;
			}
			// Subtracted as integers first, so large clock values lose no precision: 5000 and 7500
			// give 0 and 2500.
			nanoseconds.push_back(double(value - first));
		}
		return true;
	}

	void Dispose()
	{
		if (made) {
			glDeleteQueries(GLsizei(MaxMarks), queries);
			made = false;
		}
		marks = 0;
	}
}
