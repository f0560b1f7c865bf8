/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './src/**/*.{js,jsx}'],
  theme: {
    extend: {
      colors: {
        varn: {
          bg: '#0c0f08',
          paper: '#141810',
          elevated: '#1b2013',
          'olive-darker': '#232a11',
          'olive-dark': '#3d471d',
          'olive-light': '#7f8c46',
          gold: '#c9a441',
          'gold-light': '#e2c469',
          'gold-lighter': '#f2e3a8',
          'gold-dark': '#9a7a26',
          text: '#eef0e4',
          error: '#c65b4a',
          success: '#7bb661',
        },
      },
      fontFamily: {
        display: ['Oswald', 'sans-serif'],
        body: ['Barlow', 'Roboto', 'Helvetica', 'Arial', 'sans-serif'],
      },
    },
  },
  plugins: [],
};
